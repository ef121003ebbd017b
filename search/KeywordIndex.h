#pragma once

#include "platform/foundation/Predicate.h"
#include "search/PostingBytes.h"
#include "search/SlotSet.h"
#include "search/TermSegmenter.h"
#include "search/TermVocabulary.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Answers "which documents contain this text" exactly as the CONTAINS comparison of a predicate
// with the index's options would, without reading every document.
//
// Texts are folded once with the options (see PredicateStringMatcher) and cut into terms; only
// their terms are kept. A pattern without separators can only occur inside one term, and whether
// it does is decided on the term alone (the unit after a term is a separator, never a combining
// mark), so the answer is the union of the postings of the matching vocabulary terms, exact and
// with no document read. A pattern with separators narrows the documents by its pieces (the first
// must end a term, the inner ones be whole terms, the last begin one; an end piece of one or two
// units is skipped when a longer piece narrows better); the owner checks those candidates on
// their text.
//
// Each document also keeps which ASCII units its folded text holds where a match may end on them
// (not followed by a combining mark), 16 bytes: a pattern of one ASCII unit (`e`, `_`) is answered
// from those alone, and a pattern with separators is looked for only in the documents that hold
// its ASCII units.
//
// An index that keeps texts also lists, with their documents, the runs of two or more separators
// between terms (`__`, `->`, `);`; white space ends a run): a keyword of two or more separators
// alone is answered from the runs that hold it, and two or more separators before a keyword's
// first term narrow its candidates to the documents with a run ending in them (after its last
// term, starting with them).
//
// Documents live in slots chosen by the owner, in ascending order. A slot the owner gives up
// keeps its postings until compact(); the owner masks such slots out of the answers. Not
// thread-safe: one thread at a time (the vocabulary may be shared with other indexes).
class KeywordIndex {
public:
    using Slot = std::uint32_t;

    // A vocabulary shared with other indexes must fold with the same options and cut terms
    // the same way; without one the index makes its own.
    // With `keepsTexts` the index also keeps each folded text (in UTF-8, about a byte a
    // character for most snippets), so that candidates can be checked without the snippet.
    explicit KeywordIndex(platform::Predicate::Options options,
                          std::shared_ptr<TermVocabulary> vocabulary = nullptr, bool keepsTexts = false);
    KeywordIndex(KeywordIndex&&) = default;
    KeywordIndex& operator=(KeywordIndex&&) = default;

    platform::Predicate::Options options() const { return m_options; }
    const std::shared_ptr<TermVocabulary>& vocabulary() const { return m_vocabulary; }
    const TermSegmenter& segmenter() const { return m_segmenter; }
    bool keepsTexts() const { return m_keepsTexts; }

    // Folds the text with the index's options and indexes it under the slot, which must be higher
    // than every slot added before.
    void addDocument(Slot slot, const QString& text);
    // The same for a folded text already cut into terms of the vocabulary (in any order, repeats
    // allowed).
    void addTerms(Slot slot, std::vector<TermVocabulary::TermID> terms, const QString& foldedText);
    // Gives back the room the tables grew with, once a batch of documents is in (a rebuild).
    void squeeze();
    // Drops the kept text of a slot the owner gives up.
    void forgetText(Slot slot);
    // A folded pattern as keptTextContains() looks for it (made once for all the slots checked);
    // null for a pattern the kept texts cannot answer for (a lone surrogate).
    static QByteArray keptTextPattern(const QString& foldedPattern);
    // Whether the kept text of the slot contains the pattern as CONTAINS would decide; nothing
    // when the index keeps no text for the slot or the pattern is null (the caller then reads the
    // snippet).
    std::optional<bool> keptTextContains(Slot slot, const QByteArray& keptPattern) const;

    // The slots below `slotCount` whose text contains the pattern, which must be folded with the
    // index's options and not be empty. Given-up slots may be among them. With `exact` false the
    // answer is a superset: candidates the caller must check on their text. The memo, when
    // given, keeps vocabulary look-ups for other indexes of the same search.
    SlotSet find(const QString& foldedPattern, std::size_t slotCount, bool* exact,
                 TermMatchMemo* memo = nullptr) const;

    // Renumbers the slots: remap[old] is the new slot, or -1 for a slot to forget. New numbers
    // must keep the order of the old ones.
    void compact(const std::vector<std::int64_t>& remap);

    std::size_t memoryUsage() const;
    // The part of it that the kept texts take.
    std::size_t keptTextMemory() const;

private:
    // The ASCII units of a text: bit u of the 128 for unit u.
    struct AsciiUnits {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool contains(const AsciiUnits& other) const {
            return (low & other.low) == other.low && (high & other.high) == other.high;
        }
    };
    // The slots below `slotCount` whose text holds every unit of `units`.
    SlotSet slotsHolding(const AsciiUnits& units, std::size_t slotCount) const;

    bool isRunUnit(char16_t unit) const { return !m_segmenter.isTermUnit(unit) && !QChar::isSpace(unit); }
    void addRuns(Slot slot, const QString& foldedText);
    // The slots of the runs that `accept` takes (it sees the run without its mark flag).
    template <class F> SlotSet slotsWithRuns(std::size_t slotCount, F&& accept) const;

    void orPostings(TermVocabulary::TermID term, SlotSet& out) const;
    void orPostings(const std::vector<TermVocabulary::TermID>& terms, SlotSet& out) const;

    platform::Predicate::Options m_options;
    bool m_keepsTexts;
    // Folded texts by slot, in UTF-8; null for a text UTF-8 cannot hold exactly (a lone
    // surrogate), which is then checked on the snippet.
    std::vector<QByteArray> m_texts;
    std::vector<AsciiUnits> m_asciiUnits; // by slot
    // Separator runs by id, a run followed by a combining mark with U+0301 appended (a match may
    // not end there), and the slots of each run, ascending.
    QHash<QString, std::uint32_t> m_runIDs;
    std::vector<std::uint32_t> m_pairRunIDs; // id + 1 of a run of two ASCII units, by their units
    std::vector<QString> m_runs;
    std::vector<std::vector<Slot>> m_runSlots;
    TermSegmenter m_segmenter;
    std::shared_ptr<TermVocabulary> m_vocabulary;
    // The postings of each term, ascending: a term in one document has its slot here; a term in
    // more has kHasMore and the number of its list, which holds all its slots. Most terms of a
    // large vocabulary occur in one document, and reading their postings then touches one small
    // array only.
    static constexpr Slot kNoSlot = 0xFFFFFFFFu;
    static constexpr Slot kHasMore = 0x80000000u;
    std::vector<Slot> m_firstPosting; // by term id
    std::vector<PostingBytes> m_postingLists;
};
