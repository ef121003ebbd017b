#pragma once

#include "library/QYSnippet.h"
#include "platform/foundation/Predicate.h"
#include "search/KeywordIndex.h"
#include "search/NumberTable.h"
#include "search/QYSearchDocument.h"
#include "search/SlotSet.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The keyword filter of the search engine, fast: which snippets of the library have every word
// in their title (or text representation), as the predicate
// "<key path> CONTAINS[<options>] <word>" would decide, and in library order.
//
// It keeps four KeywordIndex tables (title and text, each folded as the two option sets of the
// search fold them) over the documents handed to it. Snippets of the library that it has no
// document for are decided by the predicates themselves, so a snippet added a moment ago, or a
// library the indexes have not seen yet, still gets the exact answer; only the speed differs.
// For an indexed snippet the tables answer from the document's terms, which the engine keeps
// current from the library-event bus; candidates that a table cannot decide alone (keywords
// with separators) are checked on the snippet's text.
//
// Belongs to one thread at a time (the main thread, once installed).
class KeywordFilter {
public:
    KeywordFilter();
    KeywordFilter(const KeywordFilter&) = delete;
    KeywordFilter& operator=(const KeywordFilter&) = delete;

    // Tables without case over the given vocabularies (shared with the ranking indexes, which
    // fold and cut alike); the tables with case over variants of them (see TermVocabulary).
    KeywordFilter(std::shared_ptr<TermVocabulary> caselessTitleVocabulary,
                  std::shared_ptr<TermVocabulary> caselessTextVocabulary);

    // A filter whose slots are the documents, in order, with empty tables, which the caller then
    // fills (table(), KeywordIndex::addDocument or addTerms with slot i for document i), the
    // four of them on different threads if it likes, before the filter's first search.
    static std::shared_ptr<KeywordFilter>
    withDocuments(const std::vector<QYSearchDocument>& documents,
                  std::shared_ptr<TermVocabulary> caselessTitleVocabulary,
                  std::shared_ptr<TermVocabulary> caselessTextVocabulary);
    // One of the tables of such a filter, to fill. Touches nothing else of the filter (the
    // tables are filled side by side): a filter that has answered no search has no answers to
    // forget.
    KeywordIndex& table(bool fullText, bool caseless) {
        Q_ASSERT(m_findCache.empty() && !m_lastAnswer);
        return index(fullText, caseless);
    }
    QList<std::shared_ptr<TermVocabulary>> vocabularies() const;

    // Indexes the document's snippet, replacing what was indexed for it. Answers its text
    // representation as the caseless table coded it (terms of textVocabulary()), or nothing when
    // the table keeps no text for it.
    CodedText setDocument(const QYSearchDocument& document);
    const std::shared_ptr<TermVocabulary>& textVocabulary() const { return m_indexes[3].vocabulary(); }
    void removeDocument(const QYSnippet* snippet);
    bool containsSnippet(const QYSnippet* snippet) const { return slotOf(snippet).has_value(); }
    qsizetype documentCount() const { return qsizetype(m_slotOf.size()); }
    // Calls f(snippet) for each indexed snippet, in slot order.
    template <class F> void forEachSnippet(F&& f) const {
        m_live.forEach([&](std::size_t slot) { f(m_slots[slot].snippet); });
    }

    struct Match {
        qsizetype position; // in the library list
        std::int64_t slot;  // -1 for a snippet the filter has no document for
    };
    // The snippets of `library` that pass every predicate of `predicates`, which are
    // "<key path> CONTAINS[<options>] word" for the given words (each of non-zero length), key
    // path and options. `fullText` picks the text representation over the title.
    // The memo, when given, keeps vocabulary look-ups for the ranking of the same search.
    // Snippets in `unindexed` are decided by the predicates even when the filter has a document
    // for them (they changed since).
    // The matches go to `out`, which is cleared first (a caller may keep it to reuse its room).
    void filter(const QList<QYSnippet::Ptr>& library, const QStringList& words, bool fullText,
                platform::Predicate::Options options, const QList<platform::Predicate>& predicates,
                std::vector<Match>& out, TermMatchMemo* memo = nullptr,
                const QSet<const QYSnippet*>* unindexed = nullptr);

    // The slot of the document with that UUID, or -1. When several indexed snippets share a
    // UUID, uniqueUUIDs() is false and the answer is one of them.
    std::int64_t slotForUUID(const QString& UUID) const {
        const auto slot =
            m_slotOfUUID.find(qHash(UUID), [&](std::uint32_t s) { return m_slots[s].UUID == UUID; });
        return slot ? std::int64_t(*slot) : -1;
    }
    bool uniqueUUIDs() const { return m_duplicateUUIDs == 0; }
    // Changes whenever the documents or slots may have (so slotForUUID() may answer otherwise).
    std::uint64_t changeCount() const { return m_changes; }
    // Changes whenever the slots are numbered anew (a live slot may then hold another snippet).
    std::uint64_t slotNumbering() const { return m_slotNumbering; }
    // Whether the slot holds an indexed snippet: it does until that snippet changes (and moves to
    // a new slot) or goes, or the slots are numbered anew.
    bool isLiveSlot(std::int64_t slot) const {
        return slot >= 0 && std::size_t(slot) < m_slots.size() && m_live.contains(std::size_t(slot));
    }
    qsizetype slotCount() const { return qsizetype(m_slots.size()); }
    // Works out where the documents stand in the library list, as filter() does for a list it has
    // not met: for a rebuild to do in the background. (Kept while the list is the same list object.)
    void placeInLibrary(const QList<QYSnippet::Ptr>& library) { updatePositions(library); }

    // Forgets the answers kept for the next searches (the last finds, the last answer), as a
    // filter that has answered no search: for measuring first searches.
    void forgetSearches() {
        m_findCache.clear();
        m_lastAnswer.reset();
    }

    // Bytes held by the tables, for memory figures (vocabularies not included).
    std::size_t memoryUsage() const;
    // The part of it that the texts kept for checking candidates take.
    std::size_t keptTextMemory() const;

private:
    using Slot = KeywordIndex::Slot;
    struct SlotEntry {
        QYSnippet::Ptr snippet;
        QString UUID;
    };

    KeywordIndex& index(bool fullText, bool caseless);
    void compactIfWorthIt();
    void updatePositions(const QList<QYSnippet::Ptr>& library);
    SlotSet find(std::size_t table, const QString& pattern, bool* exact, TermMatchMemo* memo);
    void mapUUID(const QString& UUID, Slot slot);
    std::optional<Slot> slotOf(const QYSnippet* snippet) const {
        return m_slotOf.find(snippetHash(snippet),
                             [&](std::uint32_t s) { return m_slots[s].snippet.get() == snippet; });
    }
    static std::size_t snippetHash(const QYSnippet* snippet) {
        return qHash(static_cast<const void*>(snippet));
    }
    // The hashes the maps file a slot under.
    std::size_t slotSnippetHash(std::uint32_t slot) const { return snippetHash(m_slots[slot].snippet.get()); }
    std::size_t slotUUIDHash(std::uint32_t slot) const { return qHash(m_slots[slot].UUID); }
    void mapSnippet(Slot slot);
    void unmapSnippet(Slot slot);
    // Builds both maps anew over the live slots.
    void remapAll();
    void forgetAnswers() {
        forgetSearches();
        ++m_changes;
    }
    // Whether every text that contains `longer` contains `pattern` too: `longer` begins with it,
    // and a match of `pattern` there ends where a match may end (not before a combining mark or
    // inside a surrogate pair).
    static bool narrows(const QString& longer, const QString& pattern);
    void unmapUUID(const QString& UUID, Slot slot);

    std::vector<KeywordIndex> m_indexes; // [fullText * 2 + caseless]
    // The answers of the last finds: typing a query repeats its earlier words, and a common word
    // may take many postings to answer. Emptied whenever a table changes.
    struct CachedFind {
        std::size_t table;
        QString pattern;
        SlotSet answer;
        bool exact;
    };
    static constexpr std::size_t kCachedFinds = 16;
    std::vector<CachedFind> m_findCache; // most recent last
    // The slots that the last filter found, and for which words. The user types a query a unit
    // at a time: the next query's words extend these (or add to them), so its answer is among
    // these slots, and the texts of other candidates need no checking. Emptied with the cache.
    // For each word checked on the kept texts, where its first occurrence lies in each matching
    // slot's kept text (by slot): a longer word that begins with it starts no earlier there, so
    // the next check of that text begins at that place.
    using Places = std::vector<std::pair<Slot, std::uint32_t>>; // (slot, place in its kept text)
    struct LastAnswer {
        std::size_t table;
        platform::Predicate::Options options;
        QStringList patterns; // folded
        SlotSet matching;
        std::vector<std::pair<QString, Places>> checkedFrom;
    };
    std::optional<LastAnswer> m_lastAnswer;
    std::uint64_t m_changes = 0;
    std::uint64_t m_slotNumbering = 0;
    std::vector<SlotEntry> m_slots;
    SlotSet m_live;
    // The live slot of each indexed snippet, and a slot of each UUID, found by the keys the slots
    // keep (see SlotEntry).
    NumberTable m_slotOf;
    NumberTable m_slotOfUUID;
    // Indexed snippets whose UUID another indexed snippet has too.
    qsizetype m_duplicateUUIDs = 0;

    // The slot of each position of the library list last filtered (-1: not indexed), and back.
    // Kept while the list is the same list object.
    QList<QYSnippet::Ptr> m_positionsLibrary;
    std::vector<std::int64_t> m_positionSlots;
    std::vector<std::int64_t> m_slotPositions;
    bool m_positionsValid = false;
    // Every position has a slot, and the slots ascend with the positions (as after a rebuild):
    // the matches are then listed from the matching slots alone.
    bool m_positionsInSlotOrder = false;
};
