#include "search/QYSearchEngine.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Logging/Logger.h"
#include "search/KeywordFilter.h"
#include "search/QYRebuildIndexOperation.h"
#include "search/SnippetPredicateSubject.h"

#include <QMetaObject>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

using platform::Predicate;

namespace {

const QString kDocumentURLPrefix = QStringLiteral("quillery://GlobalIdentifier/");

// Copying a snippet pointer counts it up in the snippet's counter, which for a large result is
// rarely in the cache: the copies ask for counters this many results ahead, to be written.
constexpr std::size_t kCounterLookahead = 32;
void prefetchCounter(const QYSnippet::Ptr& snippet) {
    // A snippet and its counters are made in one block, the counters just before the snippet:
    // both lines are asked for (a hint only, harmless wherever they lie).
    const auto object = reinterpret_cast<std::uintptr_t>(snippet.get());
    if (!object)
        return;
    __builtin_prefetch(reinterpret_cast<const void*>(object), 1);
    __builtin_prefetch(reinterpret_cast<const void*>(object - 8), 1);
}

// Characters that may stand in one path segment of a URL without escaping (RFC 3986 pchar).
bool isPathCharacter(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
        return true;
    default:
        return false;
    }
}

std::vector<InvertedIndex::DocumentID> documentIDs(const std::vector<InvertedIndex::Match>& matches) {
    std::vector<InvertedIndex::DocumentID> ids;
    ids.reserve(matches.size());
    for (const InvertedIndex::Match& match : matches)
        ids.push_back(match.documentID);
    return ids;
}

} // namespace

QYSearchEngine& QYSearchEngine::sharedEngine() {
    // Lives as long as the process: the bus, queued rebuilds and late callers may still reach it.
    static auto* engine = new QYSearchEngine(SearchLibrary::dataCenter());
    return *engine;
}

QYSearchEngine::QYSearchEngine(std::shared_ptr<SearchLibrary> library, QObject* parent)
    : QObject(parent), m_library(std::move(library)), m_filter(std::make_shared<KeywordFilter>()),
      m_operationQueue(QueueName) {
    m_operationQueue.setMaxConcurrentOperationCount(1);
    m_operationQueue.setQualityOfService(platform::QualityOfService::Default);
    auto& bus = QYMulticastDelegateHandler::globalHandler();
    m_changeWatcher =
        bus.addChangeWatcher([posted = m_posted](const QYMulticastDelegateHandler::PostedChange& change) {
            std::lock_guard lock(posted->mutex);
            for (const QYSnippet::Ptr& snippet : change.snippets) {
                if (snippet)
                    posted->snippets.insert(snippet.get(), snippet);
            }
            for (const auto& tag : change.tags) {
                if (tag)
                    posted->tagUUIDs.insert(tag->UUID());
            }
        });
    bus.addDelegate(this);
}

QYSearchEngine::~QYSearchEngine() {
    QYMulticastDelegateHandler::globalHandler().removeChangeWatcher(m_changeWatcher);
    // A running rebuild stops at its next snippet; the queue then waits for it.
    m_operationQueue.cancelAllOperations();
}

// --- Seams ---

void QYSearchEngine::setCustomErrorReporter(CustomErrorReporter reporter) {
    std::lock_guard lock(m_reporterMutex);
    m_reporter = std::move(reporter);
}

void QYSearchEngine::reportCustomError(const QString& description) {
    CustomErrorReporter reporter;
    {
        std::lock_guard lock(m_reporterMutex);
        reporter = m_reporter;
    }
    if (reporter)
        reporter(CustomErrorType, description);
    else
        QY_LOG(warning, core, QStringLiteral("%1: %2").arg(CustomErrorType, description));
}

// --- Searching ---

QString QYSearchEngine::keywordPredicateFormat(bool fullText, bool matchesCase) {
    const QString keyPath = fullText ? QStringLiteral("stringRepresentation") : QStringLiteral("title");
    const QString options = matchesCase ? QStringLiteral("d") : QStringLiteral("cd");
    // The template "%@ CONTAINS[%@] %%@" filled with our own key path and options; the word stays
    // an argument.
    return QStringLiteral("%1 CONTAINS[%2] %@").arg(keyPath, options);
}

QStringList QYSearchEngine::keywordWords(const QString& keyword, bool fuzzy) {
    if (!fuzzy)
        return {keyword};
    // Every single space splits, so two spaces in a row leave an empty word between them.
    return keyword.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

QString QYSearchEngine::rankingQuery(const QString& keyword, bool fuzzy) {
    if (!fuzzy)
        return QLatin1Char('"') + keyword + QLatin1Char('"');
    const QStringList words = keyword.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QStringLiteral("*%1*").arg(words.join(QStringLiteral("* *")));
}

QList<QYSnippet::Ptr> QYSearchEngine::Filtered::snippets() const {
    if (everything)
        return library;
    QList<QYSnippet::Ptr> result;
    result.reserve(qsizetype(matches.size()));
    for (std::size_t k = 0; k < matches.size(); ++k) {
        if (k + kCounterLookahead < matches.size())
            prefetchCounter(library.at(matches[k + kCounterLookahead].position));
        result.append(library.at(matches[k].position));
    }
    return result;
}

QYSearchEngine::Filtered QYSearchEngine::filterWithKeyword(const QString& keyword, bool fullText, bool fuzzy,
                                                           bool matchesCase, TermMatchMemo* memo) {
    Filtered filtered;
    filtered.matches.swap(m_matchesRoom);
    filtered.matches.clear();
    filtered.library = m_library->snippets();
    if (keyword.isEmpty()) {
        filtered.everything = true;
        return filtered;
    }
    QStringList words;
    QList<Predicate> predicates;
    const QString format = keywordPredicateFormat(fullText, matchesCase);
    for (const QString& word : keywordWords(keyword, fuzzy)) {
        if (word.isEmpty())
            continue;
        Predicate::ParseError error;
        const auto predicate =
            Predicate::fromFormat(format, {word}, SnippetPredicateSubject::keyPaths(), &error);
        if (!predicate) {
            // Cannot happen for our own format; answer nothing rather than everything.
            QY_LOG(error, core, QStringLiteral("Keyword predicate failed: %1").arg(error.toString()));
            return filtered;
        }
        words.append(word);
        predicates.append(*predicate);
    }
    if (words.isEmpty()) {
        // An AND of no predicates keeps every snippet.
        filtered.everything = true;
        return filtered;
    }
    const Predicate::Options options = matchesCase
                                           ? Predicate::Options(Predicate::Option::DiacriticInsensitive)
                                           : Predicate::Options(Predicate::Option::CaseInsensitive |
                                                                Predicate::Option::DiacriticInsensitive);
    const QSet<const QYSnippet*> unhandled = unhandledChanges();
    m_filter->filter(filtered.library, words, fullText, options, predicates, filtered.matches, memo,
                     unhandled.isEmpty() ? nullptr : &unhandled);
    return filtered;
}

QList<QYSnippet::Ptr> QYSearchEngine::privateSearchWithKeyword(const QString& keyword, bool fullText,
                                                               bool fuzzy, bool matchesCase) {
    Filtered filtered = filterWithKeyword(keyword, fullText, fuzzy, matchesCase);
    QList<QYSnippet::Ptr> result = filtered.snippets();
    m_matchesRoom.swap(filtered.matches);
    return result;
}

QList<QYSnippet::Ptr> QYSearchEngine::mutableOrderedObjectsWithKeyword(const QString& keyword, bool fullText,
                                                                       bool fuzzy, bool matchesCase) {
    // The filter and the ranking look the words up in the same vocabulary once. Nothing found
    // needs no ranking (unless the indexes are not ready, which the ranking reports).
    TermMatchMemo memo;
    Filtered filtered = filterWithKeyword(keyword, fullText, fuzzy, matchesCase, &memo);
    Ranking ranking;
    if (!keyword.isEmpty() && (filtered.everything || !filtered.matches.empty() || !indexReady()))
        ranking = rank(keyword, fullText, fuzzy, &memo);
    if (ranking.matches.empty()) {
        // Everything unranked: library order.
        QList<QYSnippet::Ptr> result = filtered.snippets();
        m_matchesRoom.swap(filtered.matches);
        return result;
    }

    std::vector<KeywordFilter::Match>& matches = filtered.matches;
    if (filtered.everything) {
        for (qsizetype position = 0; position < filtered.library.size(); ++position)
            matches.push_back(KeywordFilter::Match{position, -1});
    }

    // The relevance of each kept snippet, looked up by its UUID. Through the filter's slots when
    // every kept snippet has one and UUIDs are unique, so that only the ranked matches are looked
    // up; otherwise by each snippet's UUID.
    bool bySlot = m_filter->uniqueUUIDs();
    for (const KeywordFilter::Match& match : matches)
        bySlot = bySlot && match.slot >= 0;
    std::vector<double>& relevance = m_relevanceRoom;
    relevance.assign(matches.size(), -1.0);
    if (bySlot) {
        std::vector<std::int64_t>& matchSlots = m_matchSlotsRoom;
        slotsOfMatches(ranking, fullText, matchSlots);
        std::vector<double>& slotRelevance = m_slotRelevanceRoom;
        slotRelevance.assign(std::size_t(m_filter->slotCount()), -1.0);
        for (std::size_t k = 0; k < ranking.matches.size(); ++k) {
            const std::int64_t slot = matchSlots[k];
            const float score = ranking.matches[k].score;
            if (slot >= 0) {
                double& stored = slotRelevance[std::size_t(slot)];
                stored = stored < 0 ? double(score) : double(float(std::max(stored, double(score))));
            }
        }
        for (std::size_t i = 0; i < matches.size(); ++i)
            relevance[i] = slotRelevance[std::size_t(matches[i].slot)];
    } else {
        const QYRankCollection collection = rankCollection(ranking);
        for (std::size_t i = 0; i < matches.size(); ++i)
            relevance[i] =
                collection.relevanceForIdentifier(filtered.library.at(matches[i].position)->UUID());
    }

    // Scored snippets by descending relevance, then the unscored ones in library order.
    std::vector<std::size_t>& order = m_orderRoom;
    order.clear();
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (relevance[i] >= 0)
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return relevance[a] > relevance[b]; });
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (relevance[i] < 0)
            order.push_back(i);
    }
    QList<QYSnippet::Ptr> ordered(qsizetype(order.size()));
    QYSnippet::Ptr* const out = ordered.data();
    const QYSnippet::Ptr* const library = filtered.library.constData();
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + kCounterLookahead < order.size())
            prefetchCounter(library[matches[order[k + kCounterLookahead]].position]);
        out[k] = library[matches[order[k]].position];
    }
    m_matchesRoom.swap(filtered.matches);
    return ordered;
}

QList<QYSnippet::Ptr> QYSearchEngine::snippetsWithKeyword(const QString& keyword,
                                                          const QList<QYSearchConstraint>& constraints,
                                                          bool fullText, bool fuzzy, bool matchesCase) {
    QList<QYSnippet::Ptr> result = mutableOrderedObjectsWithKeyword(keyword, fullText, fuzzy, matchesCase);
    if (!constraints.isEmpty()) {
        QList<Predicate> subpredicates;
        for (const QYSearchConstraint& constraint : constraints)
            subpredicates.append(constraint.predicateValue());
        const Predicate all = Predicate::andPredicate(subpredicates);
        result.removeIf([&](const QYSnippet::Ptr& snippet) {
            return !snippet || !all.evaluate(SnippetPredicateSubject(*snippet));
        });
    }
    return result;
}

QYSearchEngine::Ranking QYSearchEngine::rank(const QString& keyword, bool fullText, bool fuzzy,
                                             TermMatchMemo* memo) {
    Ranking ranking;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_indexReady && m_titleIndex && m_fullTextIndex)
            ranking.index = fullText ? m_fullTextIndex : m_titleIndex;
    }
    if (!ranking.index) {
        QY_LOG(
            warning, core,
            QStringLiteral("Search engine index not ready when requesting rank collection; returning empty "
                           "collection!"));
        return ranking;
    }
    ranking.numbering = ranking.index->numbering();
    ranking.matches = ranking.index->findMatches(rankingQuery(keyword, fuzzy), MaximumRankedMatches,
                                                 m_rankingTimeLimit, memo);
    return ranking;
}

QString QYSearchEngine::matchIdentifier(const QString& url) {
    if (url.isNull()) {
        reportCustomError(QStringLiteral("rankCollectionWithKeyword:fullText:fuzzy: url is nil"));
        return QString();
    }
    QString identifier = lastPathComponent(url);
    if (identifier.isEmpty()) {
        reportCustomError(
            QStringLiteral("rankCollectionWithKeyword:fullText:fuzzy: lastPathComponent is nil"));
        return QString();
    }
    return identifier;
}

QYRankCollection QYSearchEngine::rankCollection(const Ranking& ranking) {
    QYRankCollection collection;
    if (ranking.matches.empty())
        return collection;
    const QList<QString> urls = ranking.index->documentURLs(documentIDs(ranking.matches));
    for (std::size_t k = 0; k < ranking.matches.size(); ++k) {
        const QString identifier = matchIdentifier(urls.at(qsizetype(k)));
        if (!identifier.isNull())
            collection.setRelevance(double(ranking.matches[k].score), identifier);
    }
    return collection;
}

void QYSearchEngine::slotsOfMatches(const Ranking& ranking, bool fullText,
                                    std::vector<std::int64_t>& matchSlots) {
    DocumentSlots& known = m_documentSlots[fullText ? 1 : 0];
    const std::uint64_t numbering = ranking.numbering;
    // (Compared by what they own: an index or filter gone cannot pass for a new one at its address.)
    auto same = [](const auto& weak, const auto& shared) {
        return !weak.owner_before(shared) && !shared.owner_before(weak);
    };
    if (!same(known.index, ranking.index) || known.numbering != numbering || !same(known.filter, m_filter) ||
        known.filterNumbering != m_filter->slotNumbering()) {
        known.index = ranking.index;
        known.numbering = numbering;
        known.filter = m_filter;
        known.filterNumbering = m_filter->slotNumbering();
        known.filterChanges = m_filter->changeCount();
        known.documentSlots.clear();
    } else if (known.filterChanges != m_filter->changeCount()) {
        // Snippets changed, came or went since: a document keeps its slot while the slot holds
        // its snippet still (a changed one moves to a new slot, and its document to a new id or
        // to the new text under its old one). The others, and those of a UUID the filter had no
        // slot for, are looked up again.
        known.filterChanges = m_filter->changeCount();
        for (std::int64_t& slot : known.documentSlots) {
            if (slot != kUnresolved && !m_filter->isLiveSlot(slot))
                slot = kUnresolved;
        }
    }
    // The documents not met before: their URLs read at once, their slots kept. A document whose
    // URL gives no UUID stays unresolved (and is reported again when matched again).
    std::vector<InvertedIndex::DocumentID> unresolved;
    for (const InvertedIndex::Match& match : ranking.matches) {
        const std::size_t at = std::size_t(match.documentID - 1);
        if (at >= known.documentSlots.size())
            known.documentSlots.resize(std::max(at + 1, std::size_t(ranking.index->maximumDocumentID())),
                                       kUnresolved);
        if (known.documentSlots[at] == kUnresolved)
            unresolved.push_back(match.documentID);
    }
    if (!unresolved.empty()) {
        const QList<QString> urls = ranking.index->documentURLs(unresolved);
        for (std::size_t k = 0; k < unresolved.size(); ++k) {
            const QString identifier = matchIdentifier(urls.at(qsizetype(k)));
            if (!identifier.isNull())
                known.documentSlots[std::size_t(unresolved[k] - 1)] = m_filter->slotForUUID(identifier);
        }
    }
    // Renumbered while it searched: its ids may be of either numbering, so nothing learnt is kept.
    if (ranking.index->numbering() != numbering)
        known.index.reset();
    matchSlots.resize(ranking.matches.size());
    for (std::size_t k = 0; k < ranking.matches.size(); ++k) {
        const std::int64_t slot = known.documentSlots[std::size_t(ranking.matches[k].documentID - 1)];
        matchSlots[k] = slot == kUnresolved ? -1 : slot;
    }
}

void QYSearchEngine::forgetSearches() {
    m_filter->forgetSearches();
    if (const std::shared_ptr<InvertedIndex> index = titleIndex())
        index->forgetSearches();
    if (const std::shared_ptr<InvertedIndex> index = fullTextSnippetIndex()) {
        index->forgetSearches();
        for (const QStringView characters : FirstKeys)
            index->weighCharacters(characters);
    }
}

QYRankCollection QYSearchEngine::rankCollectionWithKeyword(const QString& keyword, bool fullText,
                                                           bool fuzzy) {
    return rankCollection(rank(keyword, fullText, fuzzy));
}

// --- Documents ---

QString QYSearchEngine::documentURLForUUID(const QString& UUID) {
    if (UUID.isEmpty())
        return QString();
    for (const QChar c : UUID) {
        if (!isPathCharacter(c))
            return QString();
    }
    return kDocumentURLPrefix + UUID;
}

QString QYSearchEngine::lastPathComponent(const QString& url) {
    QStringView path(url);
    const qsizetype scheme = path.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        // Skip the authority: the path starts at the next slash.
        const qsizetype slash = path.indexOf(QLatin1Char('/'), scheme + 3);
        if (slash < 0)
            return QString();
        path = path.mid(slash);
    }
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    const QStringView component = path.mid(last + 1);
    return component.isEmpty() ? QString() : component.toString();
}

// --- Indexes ---

bool QYSearchEngine::indexReady() const {
    std::lock_guard lock(m_stateMutex);
    return m_indexReady;
}

std::shared_ptr<InvertedIndex> QYSearchEngine::titleIndex() const {
    std::lock_guard lock(m_stateMutex);
    return m_titleIndex;
}

std::shared_ptr<InvertedIndex> QYSearchEngine::fullTextSnippetIndex() const {
    std::lock_guard lock(m_stateMutex);
    return m_fullTextIndex;
}

void QYSearchEngine::rebuildIndex() {
    QY_LOG(debug, core, QStringLiteral("Rebuild index requested..."));
    quint64 generation;
    {
        std::lock_guard lock(m_stateMutex);
        generation = ++m_requestedGeneration;
        m_indexReady = false;
    }
    // The library as it is now. Changes after this moment reach the new indexes through the bus
    // (their updates run after the rebuild) and the filter through the replay at installation.
    // Only the snippets' strings are taken here (shared, not copied); the texts are made on the
    // queue.
    // (The list itself goes along, so that the new filter knows where its documents stand in it.)
    QList<QYSnippet::Ptr> snapshot = m_library->snippets();
    std::vector<QYSearchDocument> documents;
    {
        const QYSearchDocument::TagTitles tagTitles = QYSearchDocument::currentTagTitles();
        documents.reserve(std::size_t(snapshot.size()));
        for (const QYSnippet::Ptr& snippet : std::as_const(snapshot)) {
            if (snippet)
                documents.push_back(QYSearchDocument::fromSnippet(snippet, tagTitles, false));
        }
    }
    m_changedSinceSnapshot.clear();
    m_removedSinceSnapshot.clear();
    m_tagsChangedSinceSnapshot.clear();

    auto operation = std::make_shared<QYRebuildIndexOperation>(this, std::move(documents),
                                                               std::move(snapshot), generation);
    m_operationQueue.cancelAllOperations();
    m_operationQueue.addOperation(operation);
}

void QYSearchEngine::closeIndexes() {
    std::lock_guard lock(m_stateMutex);
    m_titleIndex.reset();
    m_fullTextIndex.reset();
}

bool QYSearchEngine::publishRebuild(quint64 generation, const platform::Operation& operation,
                                    std::shared_ptr<InvertedIndex> titleIndex,
                                    std::shared_ptr<InvertedIndex> fullTextIndex,
                                    std::shared_ptr<KeywordFilter> filter,
                                    std::shared_ptr<std::array<DocumentSlots, 2>> documentSlots) {
    {
        std::lock_guard lock(m_stateMutex);
        // A rebuild that a newer request replaced must not mark the indexes ready: ready means
        // the newest requested rebuild is complete. Checked under the lock that rebuildIndex()
        // takes, so a request either comes after (and clears readiness) or is seen here.
        if (operation.isCancelled() || generation != m_requestedGeneration)
            return false;
        m_titleIndex = std::move(titleIndex);
        m_fullTextIndex = std::move(fullTextIndex);
        m_indexReady = true;
    }
    QY_LOG(info, core, QStringLiteral("Search index created successfully."));
    QMetaObject::invokeMethod(
        this,
        [this, generation, filter = std::move(filter), documentSlots = std::move(documentSlots)]() mutable {
            installFilter(generation, std::move(filter), std::move(documentSlots));
            emit searchIndexDidBuild(this);
        },
        Qt::QueuedConnection);
    return true;
}

void QYSearchEngine::installFilter(quint64 generation, std::shared_ptr<KeywordFilter> filter,
                                   std::shared_ptr<std::array<DocumentSlots, 2>> documentSlots) {
    {
        std::lock_guard lock(m_stateMutex);
        if (generation != m_requestedGeneration)
            return; // a newer rebuild brings its own
    }
    // Replay what changed since the rebuild's snapshot; the old filter followed those changes.
    const QYSearchDocument::TagTitles tagTitles = QYSearchDocument::currentTagTitles();
    for (const QYSnippet::Ptr& snippet : std::as_const(m_removedSinceSnapshot))
        filter->removeDocument(snippet.get());
    for (const QYSnippet::Ptr& snippet : std::as_const(m_changedSinceSnapshot))
        filter->setDocument(QYSearchDocument::fromSnippet(snippet, tagTitles));
    m_filter = std::move(filter);
    m_filterGeneration = generation;
    if (!m_tagsChangedSinceSnapshot.isEmpty())
        refilterSnippetsWithTags(m_tagsChangedSinceSnapshot);
    m_changedSinceSnapshot.clear();
    m_removedSinceSnapshot.clear();
    m_tagsChangedSinceSnapshot.clear();
    // The slots the rebuild found for its documents, as of its snapshot: those of snippets
    // changed since are looked up again (see slotsOfMatches(), which also checks that they are
    // of this filter and of the index searched).
    if (documentSlots) {
        for (std::size_t k = 0; k < documentSlots->size(); ++k)
            m_documentSlots[k] = std::move((*documentSlots)[k]);
    }
}

QYSearchEngine::DocumentSlots
QYSearchEngine::resolveDocumentSlots(const std::shared_ptr<const InvertedIndex>& index,
                                     const std::shared_ptr<const KeywordFilter>& filter) {
    DocumentSlots result;
    result.index = index;
    result.numbering = index->numbering();
    result.filter = filter;
    result.filterNumbering = filter->slotNumbering();
    result.filterChanges = filter->changeCount();
    const auto count = std::size_t(index->maximumDocumentID());
    result.documentSlots.assign(count, kUnresolved);
    // A few thousand URLs at a time: all at once would hold every URL's string together.
    constexpr std::size_t kBatch = 4096;
    std::vector<InvertedIndex::DocumentID> ids;
    for (std::size_t first = 0; first < count; first += kBatch) {
        ids.clear();
        for (std::size_t at = first; at < std::min(count, first + kBatch); ++at)
            ids.push_back(InvertedIndex::DocumentID(at + 1));
        const QList<QString> urls = index->documentURLs(ids);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            // (A URL without a UUID stays unresolved: a search that matches it reports it.)
            const QString& url = urls.at(qsizetype(k));
            const QString identifier = url.isNull() ? QString() : lastPathComponent(url);
            if (!identifier.isEmpty())
                result.documentSlots[first + k] = filter->slotForUUID(identifier);
        }
    }
    return result;
}

void QYSearchEngine::updateIndexForSnippet(const QYSearchDocument* document, qint64 changeKind) {
    static const QString prefix = QStringLiteral("updateIndexForSnippet:changeKind: ");
    if (!document || !document->snippet) {
        reportCustomError(prefix + QStringLiteral("snippet is nil."));
        return;
    }
    if (document->UUID.isNull()) {
        reportCustomError(prefix + QStringLiteral("snippet.UUID is nil."));
        return;
    }
    if (document->title.isNull()) {
        reportCustomError(prefix + QStringLiteral("snippet.title is nil."));
        return;
    }
    if (document->stringRepresentation.isNull()) {
        reportCustomError(prefix + QStringLiteral("snippet.stringRepresentation is nil."));
        return;
    }
    std::shared_ptr<InvertedIndex> titleIndex;
    std::shared_ptr<InvertedIndex> fullTextIndex;
    {
        std::lock_guard lock(m_stateMutex);
        titleIndex = m_titleIndex;
        fullTextIndex = m_fullTextIndex;
    }
    if (!titleIndex) {
        reportCustomError(prefix + QStringLiteral("titleIndex is nil."));
        return;
    }
    if (!fullTextIndex) {
        reportCustomError(prefix + QStringLiteral("fullTextSnippetIndex is nil."));
        return;
    }
    const QString url = documentURLForUUID(document->UUID);
    if (url.isNull()) {
        reportCustomError(prefix + QStringLiteral("document cannot be created."));
        return;
    }
    switch (changeKind) {
    case SnippetAdded:
    case SnippetChanged:
        titleIndex->addDocument(url, document->title, true);
        fullTextIndex->addDocument(url, document->stringRepresentation, document->codedText,
                                   document->codedVocabulary, true);
        break;
    case SnippetRemoved:
        titleIndex->removeDocument(url);
        fullTextIndex->removeDocument(url);
        break;
    default:
        break;
    }
}

void QYSearchEngine::compactIfRequired() {
    m_operationQueue.addOperation([this] {
        compactIndexIfRequired(titleIndex());
        compactIndexIfRequired(fullTextSnippetIndex());
    });
}

void QYSearchEngine::compactIndexIfRequired(const std::shared_ptr<InvertedIndex>& index) {
    if (!index)
        return;
    if (index->maximumDocumentID() - index->documentCount() > 100)
        index->compact();
}

QYSearchEngine::MemoryUsage QYSearchEngine::memoryUsageByPart() const {
    QList<std::shared_ptr<TermVocabulary>> vocabularies;
    MemoryUsage usage;
    if (m_filter) {
        usage.filter = m_filter->memoryUsage();
        usage.filterTexts = m_filter->keptTextMemory();
        vocabularies += m_filter->vocabularies();
    }
    // The ranked documents' slots tie the filter to the ranking indexes: counted with the filter.
    for (const DocumentSlots& known : m_documentSlots)
        usage.filter += known.documentSlots.capacity() * sizeof(std::int64_t);
    {
        std::lock_guard lock(m_stateMutex);
        // A URL that both indexes keep whole is one string: it counts in the full text's part.
        QSet<const void*> countedURLs;
        if (m_fullTextIndex) {
            usage.fullText = m_fullTextIndex->memoryUsage(&countedURLs);
            vocabularies.append(m_fullTextIndex->vocabulary());
        }
        if (m_titleIndex) {
            usage.titles = m_titleIndex->memoryUsage(&countedURLs);
            vocabularies.append(m_titleIndex->vocabulary());
        }
    }
    // Shared vocabularies count once.
    QSet<const TermVocabulary*> counted;
    for (const auto& vocabulary : std::as_const(vocabularies)) {
        if (vocabulary && !counted.contains(vocabulary.get())) {
            counted.insert(vocabulary.get());
            usage.vocabularies += vocabulary->memoryUsage();
        }
    }
    return usage;
}

// --- Library-event bus ---

void QYSearchEngine::applicationDidReloadLibrary(const QYEventSender&) {
    QTimer::singleShot(RebuildDelay, this, [this] { rebuildIndex(); });
}

void QYSearchEngine::applicationDidImportContent(const QYEventSender&) {
    QTimer::singleShot(RebuildDelay, this, [this] { rebuildIndex(); });
}

void QYSearchEngine::noteSnippetsChanged(const QYSnippetList& snippets, qint64 changeKind) {
    const bool rebuildPending = m_filterGeneration != [this] {
        std::lock_guard lock(m_stateMutex);
        return m_requestedGeneration;
    }();
    const QYSearchDocument::TagTitles tagTitles = QYSearchDocument::currentTagTitles();
    auto documents = std::make_shared<std::vector<QYSearchDocument>>();
    for (const QYSnippet::Ptr& snippet : snippets) {
        documents->push_back(QYSearchDocument::fromSnippet(snippet, tagTitles));
        if (!snippet)
            continue;
        if (changeKind == SnippetRemoved) {
            m_filter->removeDocument(snippet.get());
            if (rebuildPending) {
                m_changedSinceSnapshot.remove(snippet.get());
                m_removedSinceSnapshot.insert(snippet.get(), snippet);
            }
        } else {
            QYSearchDocument& document = documents->back();
            document.codedText = m_filter->setDocument(document);
            if (document.codedText)
                document.codedVocabulary = m_filter->textVocabulary();
            if (rebuildPending) {
                m_removedSinceSnapshot.remove(snippet.get());
                m_changedSinceSnapshot.insert(snippet.get(), snippet);
            }
        }
    }
    {
        // The filter now holds the snippets as they are, with every change posted so far.
        std::lock_guard lock(m_posted->mutex);
        for (const QYSnippet::Ptr& snippet : snippets)
            m_posted->snippets.remove(snippet.get());
    }
    m_operationQueue.addOperation([this, documents, changeKind] {
        {
            std::lock_guard lock(m_stateMutex);
            if (!m_indexReady || !m_titleIndex || !m_fullTextIndex)
                return;
        }
        for (const QYSearchDocument& document : *documents)
            updateIndexForSnippet(&document, changeKind);
        if (const auto index = titleIndex())
            index->flush();
        if (const auto index = fullTextSnippetIndex())
            index->flush();
    });
}

QSet<const QYSnippet*> QYSearchEngine::unhandledChanges() const {
    QSet<const QYSnippet*> result;
    QSet<QString> tagUUIDs;
    {
        std::lock_guard lock(m_posted->mutex);
        for (auto it = m_posted->snippets.constBegin(); it != m_posted->snippets.constEnd(); ++it)
            result.insert(it.key());
        tagUUIDs = m_posted->tagUUIDs;
    }
    if (!tagUUIDs.isEmpty()) {
        // A renamed or removed tag changes the text of every snippet that carries it.
        m_filter->forEachSnippet([&](const QYSnippet::Ptr& snippet) {
            for (const QString& uuid : snippet->tagUUIDs()) {
                if (tagUUIDs.contains(uuid)) {
                    result.insert(snippet.get());
                    return;
                }
            }
        });
    }
    return result;
}

void QYSearchEngine::snippetDidAdd(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) {
    noteSnippetsChanged({snippet}, SnippetAdded);
}

void QYSearchEngine::snippetsDidRemove(const QYEventSender&, const QYSnippetList& snippets) {
    noteSnippetsChanged(snippets, SnippetRemoved);
}

void QYSearchEngine::snippetTitleDidChange(const QYEventSender&, const std::shared_ptr<QYSnippet>& snippet) {
    noteSnippetsChanged({snippet}, SnippetChanged);
}

void QYSearchEngine::snippetsTagsDidChange(const QYEventSender&, const QYSnippetList& snippets) {
    noteSnippetsChanged(snippets, SnippetChanged);
}

void QYSearchEngine::snippetContentDidChange(const QYEventSender&,
                                             const std::shared_ptr<QYSnippet>& snippet) {
    noteSnippetsChanged({snippet}, SnippetChanged);
}

void QYSearchEngine::refilterSnippetsWithTags(const QSet<QString>& tagUUIDs) {
    const QYSearchDocument::TagTitles tagTitles = QYSearchDocument::currentTagTitles();
    QList<QYSnippet::Ptr> affected;
    m_filter->forEachSnippet([&](const QYSnippet::Ptr& snippet) {
        for (const QString& uuid : snippet->tagUUIDs()) {
            if (tagUUIDs.contains(uuid)) {
                affected.append(snippet);
                return;
            }
        }
    });
    for (const QYSnippet::Ptr& snippet : std::as_const(affected))
        m_filter->setDocument(QYSearchDocument::fromSnippet(snippet, tagTitles));
}

void QYSearchEngine::tagDidRename(const QYEventSender&, const std::shared_ptr<QYCategoryNode>& tag) {
    if (!tag)
        return;
    const QSet<QString> uuids{tag->UUID()};
    refilterSnippetsWithTags(uuids);
    {
        std::lock_guard lock(m_posted->mutex);
        m_posted->tagUUIDs.remove(tag->UUID());
    }
    if (m_filterGeneration != [this] {
            std::lock_guard lock(m_stateMutex);
            return m_requestedGeneration;
        }())
        m_tagsChangedSinceSnapshot.unite(uuids);
}

void QYSearchEngine::tagsDidRemove(const QYEventSender&, const QYCategoryNodeList& tags) {
    QSet<QString> uuids;
    for (const auto& tag : tags) {
        if (tag)
            uuids.insert(tag->UUID());
    }
    if (uuids.isEmpty())
        return;
    refilterSnippetsWithTags(uuids);
    {
        std::lock_guard lock(m_posted->mutex);
        m_posted->tagUUIDs.subtract(uuids);
    }
    if (m_filterGeneration != [this] {
            std::lock_guard lock(m_stateMutex);
            return m_requestedGeneration;
        }())
        m_tagsChangedSinceSnapshot.unite(uuids);
}
