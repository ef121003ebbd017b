#pragma once

#include "platform/foundation/Predicate.h"
#include "search/SlotSet.h"
#include "search/TermSegmenter.h"
#include "search/TermVocabulary.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// Answers "which documents contain this text" exactly as the CONTAINS comparison of a predicate
// with the index's options would, without reading every document.
//
// Texts are folded once with the options (see PredicateStringMatcher) and cut into terms. A
// pattern without separators can only occur inside one term, and whether it does is decided on
// the term alone (the unit after a term is a separator, never a combining mark), so the answer is
// the union of the postings of the matching vocabulary terms, with no document read. A pattern
// with separators narrows the documents by its pieces (the first must end a term, the inner
// ones be whole terms, the last begin one) and the survivors are checked on their folded text.
//
// Documents live in slots chosen by the owner, in ascending order. A removed slot keeps its
// postings until compact(); the owner masks removed slots out of the answers. Not thread-safe:
// one thread at a time.
class KeywordIndex {
public:
    using Slot = std::uint32_t;

    explicit KeywordIndex(platform::Predicate::Options options);
    KeywordIndex(KeywordIndex&&) = default;
    KeywordIndex& operator=(KeywordIndex&&) = default;

    platform::Predicate::Options options() const { return m_options; }

    // Folds the text with the index's options and stores it in the slot, which must be higher
    // than every slot added before.
    void addDocument(Slot slot, const QString& text);
    void addFoldedDocument(Slot slot, const QString& foldedText);
    // Drops the slot's text.
    void removeDocument(Slot slot);

    // The slots below `slotCount` whose text contains the pattern, which must be folded with the
    // index's options and not be empty. Removed slots may be among them.
    SlotSet find(const QString& foldedPattern, std::size_t slotCount) const;

    // Renumbers the slots: remap[old] is the new slot, or -1 for a slot to forget. New numbers
    // must keep the order of the old ones.
    void compact(const std::vector<std::int64_t>& remap);

    std::size_t memoryUsage() const;

private:
    // A folded text: pure ASCII ones as Latin-1 bytes (half the memory), others as UTF-16.
    struct Text {
        QByteArray ascii;
        QString unicode;
        bool present = false;
    };

    void orPostings(TermVocabulary::TermID term, SlotSet& out) const;
    bool textContains(Slot slot, const QString& pattern, const QByteArray& asciiPattern) const;

    platform::Predicate::Options m_options;
    TermSegmenter m_segmenter;
    TermVocabulary m_vocabulary;
    std::vector<std::vector<Slot>> m_postings; // by term id, ascending slots
    std::vector<Text> m_texts;                 // by slot
};
