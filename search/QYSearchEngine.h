#pragma once

#include "QuilleryKit/Bus/QYMulticastDelegate.h"
#include "library/QYSnippet.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Predicate.h"
#include "search/InvertedIndex.h"
#include "search/KeywordFilter.h"
#include "search/QYRankCollection.h"
#include "search/QYSearchConstraint.h"
#include "search/QYSearchDocument.h"
#include "search/SearchLibrary.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Answers every keyword search of the program: which snippets match a keyword and constraints,
// ordered by relevance.
//
// Membership is decided by a predicate over all snippets of the library (each word of the keyword
// contained in the title or the text representation, ignoring diacritics and, unless asked,
// case), answered through the KeywordFilter. Order comes from the relevance scores of one of two
// in-memory inverted indexes (titles, full text). Constraints are applied last.
//
// The engine follows the library on the library-event bus: a full rebuild of the indexes after
// every reload or import, and incremental updates for added, removed and changed snippets.
// Rebuilds and updates run on the engine's serial queue; everything else on the main thread. A
// search runs on the calling (main) thread alone: the filter, then the ranking of what it kept.
// The keyword filter follows the bus on the main thread, so that a change counts in the next
// search once announced.
//
// Listeners of one event are called one after the other, and one called before the engine may
// search in its handler: the engine watches the bus's posts (see
// QYMulticastDelegateHandler::addChangeWatcher), and until it has handled a posted change of a
// snippet the filter decides that snippet by the predicate itself, so every answer counts every
// change announced so far.
//
// The ranking indexes are ready when the newest requested rebuild has finished; until then a
// ranking logs a warning and ranks nothing, while the filter still answers exactly.
class QYSearchEngine : public QObject, public QYMulticastDelegate {
    Q_OBJECT
public:
    static inline const QString SearchIndexDidBuildNotification =
        QStringLiteral("QYSearchIndexDidBuildNotification");
    static inline const QString TitleIndexName = QStringLiteral("TitleSnippetsIndex");
    static inline const QString FullTextIndexName = QStringLiteral("FullTextSnippetIndex");
    static inline const QString QueueName = QStringLiteral("com.halvorn.Quillery.CoreSearch");
    static inline const QString CustomErrorType = QStringLiteral("QYSearchEngine");
    static constexpr std::size_t MaximumRankedMatches = 3000;
    static constexpr std::chrono::milliseconds RankingTimeLimit{3000};
    static constexpr std::chrono::milliseconds RebuildDelay{100};

    // The changeKind of updateIndexForSnippet().
    enum ChangeKind : qint64 { SnippetAdded = 0, SnippetRemoved = 1, SnippetChanged = 2 };

    using CustomErrorReporter = std::function<void(const QString& type, const QString& description)>;

    // The engine of the process, made on the first call (on the main thread) over the library store.
    static QYSearchEngine& sharedEngine();

    // An engine over the given library, registered on the library-event bus.
    explicit QYSearchEngine(std::shared_ptr<SearchLibrary> library, QObject* parent = nullptr);
    ~QYSearchEngine() override;

    // --- Searching (main thread) ---

    // The snippets matching the keyword, by relevance when the keyword is not empty, that pass
    // every constraint (in the order given).
    QList<QYSnippet::Ptr> snippetsWithKeyword(const QString& keyword,
                                              const QList<QYSearchConstraint>& constraints, bool fullText,
                                              bool fuzzy, bool matchesCase);
    // The snippets matching the keyword, by descending relevance (unscored ones last).
    QList<QYSnippet::Ptr> mutableOrderedObjectsWithKeyword(const QString& keyword, bool fullText, bool fuzzy,
                                                           bool matchesCase);
    // The snippets matching the keyword, in library order. With fuzzy, every word between single
    // spaces must be contained; without, the whole keyword.
    QList<QYSnippet::Ptr> privateSearchWithKeyword(const QString& keyword, bool fullText, bool fuzzy,
                                                   bool matchesCase);
    // Relevance scores from the title or full-text index; empty (with a warning logged) while
    // the indexes are not ready.
    QYRankCollection rankCollectionWithKeyword(const QString& keyword, bool fullText, bool fuzzy);

    // The predicate format of the keyword filter: "<key path> CONTAINS[<options>] %@".
    static QString keywordPredicateFormat(bool fullText, bool matchesCase);
    // The words of a keyword as the filter takes them (empty ones included).
    static QStringList keywordWords(const QString& keyword, bool fuzzy);
    // The query the ranking hands to the index: `*w1* *w2*` with fuzzy, `"keyword"` without.
    static QString rankingQuery(const QString& keyword, bool fuzzy);

    // --- Indexes ---

    // Queues a full rebuild of both indexes (main thread); pending updates and a running
    // rebuild are cancelled.
    void rebuildIndex();
    // Applies one change to both indexes (the engine's queue); the caller flushes. Checks the
    // document first and reports what is missing as a custom error.
    void updateIndexForSnippet(const QYSearchDocument* document, qint64 changeKind);
    // Queues a compaction of both indexes.
    void compactIfRequired();
    // Compacts the index when more than 100 document ids are no longer in use (the engine's queue).
    void compactIndexIfRequired(const std::shared_ptr<InvertedIndex>& index);

    // YES from the end of the newest requested rebuild until the next request.
    bool indexReady() const;
    std::shared_ptr<InvertedIndex> titleIndex() const;
    std::shared_ptr<InvertedIndex> fullTextSnippetIndex() const;
    platform::OperationQueue& operationQueue() { return m_operationQueue; }

    // The URL of a snippet's documents, "quillery://GlobalIdentifier/<UUID>"; null when the
    // UUID cannot stand in a URL path.
    static QString documentURLForUUID(const QString& UUID);
    // The last path component of a document URL; null for none.
    static QString lastPathComponent(const QString& url);

    // --- Seams ---

    // Where custom errors go (the application sends them to usage analytics); by default they are
    // logged. Safe from any thread.
    void setCustomErrorReporter(CustomErrorReporter reporter);
    // The ranking's time limit (RankingTimeLimit unless changed).
    void setRankingTimeLimit(std::chrono::milliseconds limit) { m_rankingTimeLimit = limit; }
    // Forgets what searches kept for the next ones, in the filter and in both indexes, leaving
    // them as a rebuild does: for measuring a person's first searches (main thread).
    void forgetSearches();
    // The characters whose one-character words a rebuild weighs ahead in the full-text index (the
    // first key typed), in groups weighed side by side.
    static constexpr QStringView FirstKeys[] = {u"etaoinh", u"srlcdpm", u"ufgbxy"};
    // Bytes held by the indexes and the filter, for memory figures, in all and by part.
    struct MemoryUsage {
        std::size_t filter = 0;
        std::size_t filterTexts = 0; // of `filter`: the texts kept for checking candidates
        std::size_t fullText = 0;
        std::size_t titles = 0;
        std::size_t vocabularies = 0; // shared ones counted once
        std::size_t total() const { return filter + fullText + titles + vocabularies; }
    };
    MemoryUsage memoryUsageByPart() const;
    std::size_t memoryUsage() const { return memoryUsageByPart().total(); }

    // --- Library-event bus ---
    void applicationDidReloadLibrary(const QYEventSender& sender) override;
    void applicationDidImportContent(const QYEventSender& sender) override;
    void snippetDidAdd(const QYEventSender& sender, const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsDidRemove(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetTitleDidChange(const QYEventSender& sender,
                               const std::shared_ptr<QYSnippet>& snippet) override;
    void snippetsTagsDidChange(const QYEventSender& sender, const QYSnippetList& snippets) override;
    void snippetContentDidChange(const QYEventSender& sender,
                                 const std::shared_ptr<QYSnippet>& snippet) override;
    // Tag titles are part of the text representation that the filter keeps.
    void tagDidRename(const QYEventSender& sender, const std::shared_ptr<QYCategoryNode>& tag) override;
    void tagsDidRemove(const QYEventSender& sender, const QYCategoryNodeList& tags) override;

signals:
    // Posted on the main thread when a rebuild has made the indexes ready.
    void searchIndexDidBuild(QYSearchEngine* engine);

private:
    friend class QYRebuildIndexOperation;

    // The keyword filter's answer: every snippet of the library, or the positions it kept.
    struct Filtered {
        QList<QYSnippet::Ptr> library;
        bool everything = false;
        std::vector<KeywordFilter::Match> matches;
        QList<QYSnippet::Ptr> snippets() const;
    };
    Filtered filterWithKeyword(const QString& keyword, bool fullText, bool fuzzy, bool matchesCase,
                               TermMatchMemo* memo = nullptr);
    // The index's matches for the keyword, by document; no index and nothing (with the warning
    // logged) while not ready.
    struct Ranking {
        std::shared_ptr<InvertedIndex> index;
        std::uint64_t numbering = 0; // the index's, as the search began
        std::vector<InvertedIndex::Match> matches;
    };
    Ranking rank(const QString& keyword, bool fullText, bool fuzzy, TermMatchMemo* memo = nullptr);
    // The same by snippet UUID (a UUID matched twice keeps its better score).
    QYRankCollection rankCollection(const Ranking& ranking);
    // The UUID in a matched document's URL; null (reported as a custom error) when there is none.
    QString matchIdentifier(const QString& url);
    // The filter's slot of each ranked document (-1 for none), as slotForUUID() gives it for the
    // UUID in the document's URL.
    void slotsOfMatches(const Ranking& ranking, bool fullText, std::vector<std::int64_t>& matchSlots);
    void reportCustomError(const QString& description);

    // The queue's side of a rebuild.
    void closeIndexes();
    struct DocumentSlots;
    // `documentSlots`: those of the title and of the full-text index in the filter, in that order
    // (see resolveDocumentSlots()), or nothing.
    bool publishRebuild(quint64 generation, const platform::Operation& operation,
                        std::shared_ptr<InvertedIndex> titleIndex,
                        std::shared_ptr<InvertedIndex> fullTextIndex, std::shared_ptr<KeywordFilter> filter,
                        std::shared_ptr<std::array<DocumentSlots, 2>> documentSlots);
    void installFilter(quint64 generation, std::shared_ptr<KeywordFilter> filter,
                       std::shared_ptr<std::array<DocumentSlots, 2>> documentSlots);

    // Keeps the filter in step with a change and queues the index update.
    void noteSnippetsChanged(const QYSnippetList& snippets, qint64 changeKind);
    void refilterSnippetsWithTags(const QSet<QString>& tagUUIDs);
    // The indexed snippets whose posted changes the engine has not handled yet.
    QSet<const QYSnippet*> unhandledChanges() const;

    // Changes posted on the bus and not yet handled by the engine; filled on the posting thread.
    struct PostedChanges {
        std::mutex mutex;
        QHash<const QYSnippet*, QYSnippet::Ptr> snippets;
        QSet<QString> tagUUIDs;
    };
    std::shared_ptr<PostedChanges> m_posted = std::make_shared<PostedChanges>();
    quint64 m_changeWatcher = 0;

    std::shared_ptr<SearchLibrary> m_library;
    std::chrono::milliseconds m_rankingTimeLimit = RankingTimeLimit;

    // Shared with the queue.
    mutable std::mutex m_stateMutex;
    quint64 m_requestedGeneration = 0;
    bool m_indexReady = false;
    std::shared_ptr<InvertedIndex> m_titleIndex;
    std::shared_ptr<InvertedIndex> m_fullTextIndex;

    mutable std::mutex m_reporterMutex;
    CustomErrorReporter m_reporter;

    // Main thread only. The filter in use, and what changed since the snapshot of the newest
    // requested rebuild (replayed on its filter when that is installed).
    std::shared_ptr<KeywordFilter> m_filter;
    // Room kept between searches: a large library's searches would otherwise fault in fresh
    // pages for these every time.
    std::vector<KeywordFilter::Match> m_matchesRoom;
    std::vector<double> m_relevanceRoom;
    std::vector<double> m_slotRelevanceRoom;
    std::vector<std::size_t> m_orderRoom;
    std::vector<std::int64_t> m_matchSlotsRoom;
    // The filter's slot of each document of a ranking index (by id - 1; kUnresolved until a
    // search matched it), for [title, full text]: working out a document's URL and its UUID's slot
    // again for every search would cost more than much of the ranking. Kept while the index and
    // the filter keep their numberings, but for the documents whose slots changed.
    static constexpr std::int64_t kUnresolved = -2;
    struct DocumentSlots {
        std::weak_ptr<const InvertedIndex> index;
        std::uint64_t numbering = 0;
        std::weak_ptr<const KeywordFilter> filter;
        std::uint64_t filterNumbering = 0;
        std::uint64_t filterChanges = 0;
        std::vector<std::int64_t> documentSlots;
    };
    DocumentSlots m_documentSlots[2];
    // The slot of every document of the index in the filter, as slotsOfMatches() would find each
    // (left unresolved where a URL gives no UUID): a rebuild works them out for the indexes and
    // the filter it brings, in the background, so that its first searches do not. Thread-safe
    // while neither changes.
    static DocumentSlots resolveDocumentSlots(const std::shared_ptr<const InvertedIndex>& index,
                                              const std::shared_ptr<const KeywordFilter>& filter);
    quint64 m_filterGeneration = 0;
    QHash<const QYSnippet*, QYSnippet::Ptr> m_changedSinceSnapshot;
    QHash<const QYSnippet*, QYSnippet::Ptr> m_removedSinceSnapshot;
    QSet<QString> m_tagsChangedSinceSnapshot;

    // Declared last: torn down first, waiting for the running operation, which uses the rest.
    platform::OperationQueue m_operationQueue;
};
