#pragma once

#include "library/QYSnippet.h"
#include "platform/foundation/Predicate.h"
#include "search/KeywordIndex.h"
#include "search/QYSearchDocument.h"
#include "search/SlotSet.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// The keyword filter of the search engine, fast: which snippets of the library have every word
// in their title (or text representation), as the predicate
// "<key path> CONTAINS[<options>] <word>" would decide, and in library order.
//
// It keeps four KeywordIndex tables (title and text, each folded as the two option sets of the
// search fold them) over the documents handed to it. Snippets of the library that it has no
// document for are decided by the predicates themselves, so a snippet added a moment ago, or a
// library the indexes have not seen yet, still gets the exact answer; only the speed differs.
// The answer for an indexed snippet is the predicate's answer on the document's text, which the
// engine keeps current from the library-event bus.
//
// Belongs to one thread at a time (the main thread, once installed).
class KeywordFilter {
public:
    KeywordFilter();
    KeywordFilter(const KeywordFilter&) = delete;
    KeywordFilter& operator=(const KeywordFilter&) = delete;

    // Indexes the document's snippet, replacing what was indexed for it.
    void setDocument(const QYSearchDocument& document);
    void removeDocument(const QYSnippet* snippet);
    bool containsSnippet(const QYSnippet* snippet) const { return m_slotOf.contains(snippet); }
    qsizetype documentCount() const { return m_slotOf.size(); }
    // Calls f(snippet) for each indexed snippet.
    template <class F> void forEachSnippet(F&& f) const {
        for (auto it = m_slotOf.constBegin(); it != m_slotOf.constEnd(); ++it)
            f(m_slots[it.value()].snippet);
    }

    struct Result {
        QList<QYSnippet::Ptr> snippets;
        QList<QString> UUIDs; // of the snippets, same order
    };
    // The snippets of `library` that pass every predicate of `predicates`, which are
    // "<key path> CONTAINS[<options>] word" for the given words (each of non-zero length), key
    // path and options. `fullText` picks the text representation over the title.
    Result filter(const QList<QYSnippet::Ptr>& library, const QStringList& words, bool fullText,
                  platform::Predicate::Options options, const QList<platform::Predicate>& predicates);

    // Bytes held by the tables, for memory figures.
    std::size_t memoryUsage() const;

private:
    using Slot = KeywordIndex::Slot;
    struct SlotEntry {
        QYSnippet::Ptr snippet;
        QString UUID;
    };

    KeywordIndex& index(bool fullText, bool caseless);
    void compactIfWorthIt();
    void updatePositions(const QList<QYSnippet::Ptr>& library);

    std::vector<KeywordIndex> m_indexes; // [fullText * 2 + caseless]
    std::vector<SlotEntry> m_slots;
    SlotSet m_live;
    QHash<const QYSnippet*, Slot> m_slotOf;

    // The slot of each position of the library list last filtered (-1: not indexed), and back.
    // Kept while the list is the same list object.
    QList<QYSnippet::Ptr> m_positionsLibrary;
    std::vector<std::int64_t> m_positionSlots;
    std::vector<std::int64_t> m_slotPositions;
    bool m_positionsValid = false;
};
