#include "search/InvertedIndex.h"

#include "platform/foundation/PredicateStringMatcher.h"
#include "platform/foundation/UUIDText.h"
#include "search/RunTogether.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <thread>

using platform::Predicate;
using platform::PredicateStringMatcher;

namespace invertedsearch {

// Types that a search's state (InvertedIndex::Search) holds.

// Ranking constants of the usual BM25 weighting.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : m_end(std::chrono::steady_clock::now() + limit) {}
    // Looks at the clock every few thousand calls.
    bool passed() {
        if (++m_calls % 4096 != 0)
            return m_passed;
        m_passed = m_passed || std::chrono::steady_clock::now() >= m_end;
        return m_passed;
    }
    bool passedNow() {
        m_passed = m_passed || std::chrono::steady_clock::now() >= m_end;
        return m_passed;
    }

private:
    std::chrono::steady_clock::time_point m_end;
    std::uint32_t m_calls = 0;
    bool m_passed = false;
};

// The Okapi weight of a term in a document, from how often it occurs there, how rare it is and
// how long the document is (in terms).
struct TermWeight {
    double normBase;
    double normPerTerm;
    double operator()(double frequency, double termIDF, std::uint32_t length) const {
        const double norm = normBase + normPerTerm * double(length);
        return termIDF * frequency * (kK1 + 1.0) / (frequency + norm);
    }
};

// Which terms a pattern takes, a bit a term: small enough to stay in the nearest caches while
// the terms of many documents are read against it.
class TermBits {
public:
    void assign(std::size_t termCount) { m_words.assign((termCount + 63) / 64, 0); }
    bool empty() const { return m_words.empty(); }
    void insert(TermVocabulary::TermID term) { m_words[term >> 6] |= std::uint64_t(1) << (term & 63); }
    bool operator[](TermVocabulary::TermID term) const { return (m_words[term >> 6] >> (term & 63)) & 1u; }

private:
    std::vector<std::uint64_t> m_words;
};

} // namespace invertedsearch

namespace {

const Predicate::Options kFolding =
    Predicate::Option::CaseInsensitive | Predicate::Option::DiacriticInsensitive;

// A term pattern with `*` wildcards, split at the wildcards.
struct Glob {
    QList<QStringView> pieces;
    bool anchoredStart = true;
    bool anchoredEnd = true;

    explicit Glob(QStringView pattern)
        : pieces(pattern.split(QLatin1Char('*'))), anchoredStart(!pattern.startsWith(QLatin1Char('*'))),
          anchoredEnd(!pattern.endsWith(QLatin1Char('*'))) {}

    bool matches(QStringView term) const {
        qsizetype position = 0;
        const qsizetype last = pieces.size() - 1;
        for (qsizetype i = 0; i <= last; ++i) {
            const QStringView piece = pieces.at(i);
            if (i == 0 && anchoredStart) {
                if (!term.startsWith(piece))
                    return false;
                position = piece.size();
                if (last == 0)
                    return !anchoredEnd || term.size() == piece.size();
                continue;
            }
            if (i == last && anchoredEnd)
                return term.size() - piece.size() >= position && term.endsWith(piece);
            const qsizetype at = term.indexOf(piece, position);
            if (at < 0)
                return false;
            position = at + piece.size();
        }
        return true;
    }

    QStringView longestPiece() const {
        QStringView longest;
        for (const QStringView piece : pieces) {
            if (piece.size() > longest.size())
                longest = piece;
        }
        return longest;
    }
};

// Adds the weight of each posting of a list to its document's sum (a weight of zero counts as
// the least positive one, so that a sum touched is never zero). Every call inside is inlined:
// this runs once a posting, hundreds of thousands of times for a short piece.
template <class List>
[[gnu::flatten]] void addPostingWeights(const List& list, double listIDF,
                                        const invertedsearch::TermWeight& weight,
                                        const std::uint32_t* lengthOf, float* sumOf) {
    list.forEach([&](const auto& entry) {
        sumOf[entry.document] += std::max(float(weight(entry.frequency, listIDF, lengthOf[entry.document])),
                                          std::numeric_limits<float>::denorm_min());
    });
}

// Adds the frequency of each posting of a list to its document's count, for the documents
// `isCandidate` takes; a document counted for the first time is listed in `holders`. Inlined
// whole, as above.
template <class List, class Candidate>
[[gnu::flatten]] void addPostingCounts(const List& list, const Candidate& isCandidate, std::uint32_t* counts,
                                       std::vector<std::uint32_t>& holders) {
    list.forEach([&](const auto& entry) {
        if (!isCandidate(entry.document))
            return;
        if (counts[entry.document] == 0)
            holders.push_back(entry.document);
        counts[entry.document] += entry.frequency;
    });
}

// `*c*` for one character c (a surrogate pair counts as one).
bool isCharacterUnit(const QString& pattern);
bool isPairUnit(const QString& pattern);

} // namespace

// One query unit: a term pattern, or a phrase of several.
struct InvertedIndex::Unit {
    QList<QString> patterns;
};

struct InvertedIndex::LastAnswer {
    std::vector<Unit> units;
    std::vector<std::uint64_t> matched; // bit d: the document of id d + 1
    bool holds(std::uint32_t document) const { return (matched[document >> 6] >> (document & 63)) & 1u; }
};

namespace {

// A term pattern as the wildcards at its ends leave it.
struct PatternShape {
    QStringView core;
    bool anyStart = false;
    bool anyEnd = false;

    explicit PatternShape(QStringView pattern) {
        qsizetype begin = 0;
        qsizetype end = pattern.size();
        while (begin < end && pattern.at(begin) == QLatin1Char('*'))
            ++begin;
        while (end > begin && pattern.at(end - 1) == QLatin1Char('*'))
            --end;
        core = pattern.mid(begin, end - begin);
        anyStart = begin > 0;
        anyEnd = end < pattern.size();
    }
};

// Whether every term that `narrow` takes is taken by `wide` too. Only answers yes where that is
// plain (a wildcard inside a pattern is not looked into): for a word typed on, `*ab*` after `*a*`,
// `ab*` or `ab` after `a*`, `*xab` after `*ab`.
bool patternNarrows(QStringView narrow, QStringView wide) {
    if (narrow == wide)
        return true;
    const PatternShape w(wide);
    if (w.core.isEmpty())
        return true; // wildcards alone: any term
    const PatternShape n(narrow);
    if (n.core.contains(QLatin1Char('*')) || w.core.contains(QLatin1Char('*')))
        return false;
    if (w.anyStart && w.anyEnd)
        return n.core.contains(w.core);
    if (w.anyEnd)
        return !n.anyStart && n.core.startsWith(w.core);
    if (w.anyStart)
        return !n.anyEnd && n.core.endsWith(w.core);
    return !n.anyStart && !n.anyEnd && n.core == w.core;
}

// Whether every document that the unit `narrow` matches (its patterns taking consecutive terms)
// matches `wide` too: some run of consecutive patterns of `narrow` narrows those of `wide`.
bool unitNarrows(const QList<QString>& narrow, const QList<QString>& wide) {
    const qsizetype length = wide.size();
    for (qsizetype offset = 0; offset + length <= narrow.size(); ++offset) {
        qsizetype k = 0;
        while (k < length && patternNarrows(narrow.at(offset + k), wide.at(k)))
            ++k;
        if (k == length)
            return true;
    }
    return false;
}

// The key of a phrase's weights among those of single patterns (which hold no white space).
QString phraseKey(const QList<QString>& patterns) {
    return patterns.join(QLatin1Char(' '));
}

} // namespace

void InvertedIndex::PostingBlock::reallocate(std::uint32_t capacity) {
    auto* block = static_cast<Header*>(std::realloc(m_block, sizeof(Header) + capacity));
    if (!block)
        throw std::bad_alloc();
    if (!m_block)
        *block = Header{0, 0, 0, 0};
    m_block = block;
    m_block->capacity = capacity;
}

void InvertedIndex::PostingBlock::reserve(std::size_t count) {
    // Three bytes a posting: most take two (a gap and a frequency under 128), rare terms' wider
    // gaps three or four. A rebuild gives back what is left over.
    const std::size_t wanted = (m_block ? m_block->bytes : 0) + 3 * count;
    if (wanted > (m_block ? m_block->capacity : 0))
        reallocate(std::uint32_t(wanted));
}

void InvertedIndex::PostingBlock::replace(std::uint32_t at, std::uint32_t removed, const std::uint8_t* with,
                                          std::uint32_t length) {
    const std::uint32_t used = m_block ? m_block->bytes : 0;
    const std::uint32_t needed = used - removed + length;
    if (needed > (m_block ? m_block->capacity : 0))
        reallocate(std::max<std::uint32_t>(needed, (m_block ? m_block->capacity : 0) * 3 / 2 + 8));
    std::uint8_t* const base = bytes();
    std::memmove(base + at + length, base + at + removed, used - at - removed);
    std::memcpy(base + at, with, length);
    m_block->bytes = needed;
}

InvertedIndex::Posting InvertedIndex::PostingBlock::front() const {
    const std::uint8_t* at = bytes();
    const std::uint32_t document = read(at);
    return Posting{document, read(at)};
}

void InvertedIndex::PostingBlock::insert(const Posting& posting) {
    std::uint8_t coded[15];
    if (empty() || posting.document > m_block->last) {
        // After the last (as a rebuild adds them): appended.
        std::uint32_t length = write(posting.document - (empty() ? 0 : m_block->last), coded);
        length += write(posting.frequency, coded + length);
        replace(m_block ? m_block->bytes : 0, 0, coded, length);
        m_block->last = posting.document;
        ++m_block->size;
        return;
    }
    // Before the first document past it, whose gap then counts from the new one.
    const std::uint8_t* const base = bytes();
    const std::uint8_t* at = base;
    std::uint32_t previous = 0;
    for (;;) {
        const std::uint8_t* const start = at;
        const std::uint32_t document = previous + read(at);
        if (document > posting.document) {
            std::uint32_t length = write(posting.document - previous, coded);
            length += write(posting.frequency, coded + length);
            length += write(document - posting.document, coded + length);
            replace(std::uint32_t(start - base), std::uint32_t(at - start), coded, length);
            ++m_block->size;
            return;
        }
        read(at); // its frequency
        previous = document;
    }
}

void InvertedIndex::PostingBlock::erase(std::uint32_t document) {
    if (empty() || document > m_block->last)
        return;
    const std::uint8_t* const base = bytes();
    const std::uint8_t* const end = base + m_block->bytes;
    const std::uint8_t* at = base;
    std::uint32_t previous = 0;
    while (at < end) {
        const std::uint8_t* const start = at;
        const std::uint32_t current = previous + read(at);
        if (current > document)
            return;
        read(at);
        if (current == document) {
            std::uint8_t coded[5];
            std::uint32_t length = 0;
            if (at < end) {
                // The next posting's gap then counts from the one before.
                const std::uint32_t next = current + read(at);
                length = write(next - previous, coded);
            } else {
                m_block->last = previous;
            }
            replace(std::uint32_t(start - base), std::uint32_t(at - start), coded, length);
            --m_block->size;
            return;
        }
        previous = current;
    }
}

InvertedIndex::PostingBlock InvertedIndex::PostingList::toBlock(std::size_t count) {
    PostingBlock block;
    if (m_word & kOne) {
        const std::uint64_t word = m_word;
        block.reserve(count + 1);
        block.insert(Posting{std::uint32_t(word >> 32), std::uint32_t(word) >> 1});
    } else {
        block = this->block();
        block.reserve(count);
    }
    setBlock(block);
    return block;
}

void InvertedIndex::PostingList::insert(const Posting& posting) {
    if (m_word == 0 && fitsInline(posting)) {
        setInline(posting);
        return;
    }
    // A block grows by half as it fills (see replace()), so no room is asked for here.
    PostingBlock block = (m_word & kOne) ? toBlock(1) : this->block();
    block.insert(posting);
    setBlock(block);
}

void InvertedIndex::PostingList::remove(std::uint32_t document) {
    if (m_word & kOne) {
        if (std::uint32_t(m_word >> 32) == document)
            m_word = 0;
        return;
    }
    PostingBlock block = this->block();
    if (block.empty())
        return;
    block.erase(document);
    setBlock(block);
    if (block.size() <= 1)
        shrink();
}

void InvertedIndex::PostingList::reserve(std::size_t count) {
    if (count > 0 && size() + count >= 2)
        toBlock(count);
}

void InvertedIndex::PostingList::shrink() {
    if (m_word == 0 || (m_word & kOne))
        return;
    PostingBlock block = this->block();
    if (block.empty()) {
        block.release();
        m_word = 0;
    } else if (block.size() == 1 && fitsInline(block.front())) {
        const Posting only = block.front();
        block.release();
        setInline(only);
    } else {
        block.shrink();
        setBlock(block);
    }
}

InvertedIndex::InvertedIndex(const QString& name, IndexType type, const AnalysisProperties& properties,
                             std::shared_ptr<TermVocabulary> vocabulary)
    : m_name(name), m_type(type), m_properties(properties), m_segmenter(properties.termCharacters),
      m_querySegmenter(properties.termCharacters + QLatin1Char('*')),
      m_vocabulary(vocabulary ? std::move(vocabulary) : std::make_shared<TermVocabulary>(true)) {
    // Stop words are compared with folded terms.
    QSet<QString> folded;
    for (const QString& word : std::as_const(m_properties.stopWords))
        folded.insert(PredicateStringMatcher::fold(word, kFolding));
    m_properties.stopWords = folded;
}

InvertedIndex::~InvertedIndex() = default;

bool InvertedIndex::keepsEveryTerm() const {
    return m_properties.minimumTermLength <= 1 && m_properties.stopWords.isEmpty() &&
           m_properties.maximumTermsPerDocument <= 0 && m_properties.termCharacters.isEmpty();
}

std::vector<TermVocabulary::TermID> InvertedIndex::analyze(const QString& text) {
    const QString folded = PredicateStringMatcher::fold(text, kFolding);
    if (keepsEveryTerm())
        return m_vocabulary->internTerms(folded, m_segmenter);
    std::vector<TermVocabulary::TermID> terms;
    const std::int64_t limit = m_properties.maximumTermsPerDocument;
    m_segmenter.forEachTerm(folded, [&](QStringView term) {
        if (limit > 0 && std::int64_t(terms.size()) >= limit)
            return;
        if (term.size() < m_properties.minimumTermLength)
            return;
        if (!m_properties.stopWords.isEmpty() && m_properties.stopWords.contains(term.toString()))
            return;
        terms.push_back(m_vocabulary->intern(term));
    });
    if (!m_properties.proximityIndexing) {
        std::sort(terms.begin(), terms.end());
        // Keep duplicates: they are the term frequencies.
    }
    return terms;
}

bool InvertedIndex::documentExists(const QString& url) const {
    const std::optional<std::uint32_t> index = indexOfURL(url);
    bool exists = index && m_alive[*index];
    for (const PendingChange& change : m_pending) {
        if (change.url == url)
            exists = change.terms.has_value();
    }
    return exists;
}

bool InvertedIndex::addDocument(const QString& url, const QString& text, bool replacing) {
    // Analysed before taking the lock: searches go on meanwhile.
    return addDocumentTerms(url, analyze(text), replacing);
}

bool InvertedIndex::addDocument(const QString& url, const QString& text, const CodedText& coded,
                                const std::shared_ptr<TermVocabulary>& codedVocabulary, bool replacing) {
    if (coded && codedVocabulary == m_vocabulary && keepsEveryTerm())
        return addCodedDocument(url, coded, replacing);
    return addDocument(url, text, replacing);
}

bool InvertedIndex::addDocumentTerms(const QString& url, const std::vector<TermVocabulary::TermID>& terms,
                                     bool replacing) {
    return addCodedDocument(url, CodedText::fromTerms(terms), replacing);
}

bool InvertedIndex::addCodedDocument(const QString& url, CodedText coded, bool replacing) {
    std::unique_lock lock(m_mutex);
    if (!replacing && documentExists(url))
        return false;
    m_pending.push_back({url, std::move(coded)});
    return true;
}

bool InvertedIndex::removeDocument(const QString& url) {
    std::unique_lock lock(m_mutex);
    if (!documentExists(url))
        return false;
    m_pending.push_back({url, std::nullopt});
    return true;
}

void InvertedIndex::indexDocument(std::uint32_t index, const std::vector<TermVocabulary::TermID>& sorted) {
    if (!sorted.empty() && m_postings.size() <= sorted.back())
        m_postings.resize(std::size_t(sorted.back()) + 1);
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i])
            ++j;
        m_postings[sorted[i]].insert(Posting{index, std::uint32_t(j - i)});
        i = j;
    }
    m_alive[index] = 1;
    ++m_liveCount;
    m_totalLength += m_lengths[index];
}

void InvertedIndex::unindexDocument(std::uint32_t index) {
    if (!m_alive[index])
        return;
    std::vector<TermVocabulary::TermID> sorted;
    m_terms[index].decodeTerms(sorted);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const TermVocabulary::TermID term : sorted)
        m_postings[term].remove(index);
    m_alive[index] = 0;
    --m_liveCount;
    m_totalLength -= m_lengths[index];
}

struct InvertedIndex::PreparedAdd {
    std::vector<TermVocabulary::TermID> sorted; // the terms in ascending order, each as often as it occurs
    EdgeTerms edges;
    std::optional<Neighbours> neighbours; // none for a short document
};

InvertedIndex::PreparedAdd InvertedIndex::prepareAdd(const CodedText& terms) const {
    // The terms read once, for the ends, the neighbours and the postings.
    thread_local std::vector<TermVocabulary::TermID> sequence;
    terms.decodeTerms(sequence);
    PreparedAdd prepared;
    prepared.sorted = sequence;
    std::sort(prepared.sorted.begin(), prepared.sorted.end());
    if (!sequence.empty())
        prepared.edges = EdgeTerms{sequence.front(), sequence.back()};
    prepared.neighbours = neighboursOf(sequence, prepared.sorted);
    return prepared;
}

void InvertedIndex::applyAdd(const QString& url, CodedText terms, PreparedAdd prepared) {
    const std::optional<std::uint32_t> existing = indexOfURL(url);
    std::uint32_t index;
    if (existing) {
        // A replaced document keeps its id.
        index = *existing;
        unindexDocument(index);
    } else {
        index = std::uint32_t(m_terms.size());
        std::optional<URLKey> key = compactURLKeyToAdd(url);
        if (!key) {
            key = URLKey{{}, 0, URLKey::Whole};
            const auto other = std::uint32_t(m_otherURLs.size());
            std::memcpy(key->bytes, &other, sizeof other);
            m_otherURLs.push_back(url);
        }
        m_urls.push_back(*key);
        m_terms.emplace_back();
        m_lengths.push_back(0);
        m_edgeTerms.emplace_back();
        m_neighboursAt.push_back(0);
        m_alive.push_back(0);
        mapURL(index);
    }
    m_lengths[index] = terms.termCount();
    m_edgeTerms[index] = prepared.edges;
    setNeighbours(index, prepared.neighbours ? &*prepared.neighbours : nullptr);
    m_terms[index] = std::move(terms);
    indexDocument(index, prepared.sorted);
}

void InvertedIndex::applyChanges(std::vector<PendingChange>& pending) {
    constexpr std::size_t kChunk = 1024;
    const std::size_t helpers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4) - 1;
    std::vector<PreparedAdd> current(kChunk);
    std::vector<PreparedAdd> next(kChunk);
    // The tasks that prepare the additions of the chunk at `start` into `into`.
    auto preparing = [&](std::size_t start, std::vector<PreparedAdd>& into) {
        std::vector<std::function<void()>> tasks;
        const std::size_t end = std::min(pending.size(), start + kChunk);
        const std::size_t share = (end - start + helpers - 1) / helpers;
        for (std::size_t from = start; from < end; from += share) {
            const std::size_t to = std::min(end, from + share);
            tasks.emplace_back([this, &pending, &into, start, from, to] {
                for (std::size_t i = from; i < to; ++i) {
                    if (pending[i].terms)
                        into[i - start] = prepareAdd(*pending[i].terms);
                }
            });
        }
        return tasks;
    };
    runTogether(preparing(0, current));
    for (std::size_t start = 0; start < pending.size(); start += kChunk) {
        std::vector<std::function<void()>> tasks{[&] {
            const std::size_t end = std::min(pending.size(), start + kChunk);
            for (std::size_t i = start; i < end; ++i) {
                PendingChange& change = pending[i];
                if (change.terms)
                    applyAdd(change.url, std::move(*change.terms), std::move(current[i - start]));
                else
                    applyRemove(change.url);
            }
        }};
        if (start + kChunk < pending.size()) {
            for (std::function<void()>& task : preparing(start + kChunk, next))
                tasks.push_back(std::move(task));
        }
        runTogether(tasks);
        std::swap(current, next);
    }
}

std::uint32_t InvertedIndex::Neighbours::bit(QChar beforeLast, QChar last, QChar after) {
    const std::uint64_t key = std::uint64_t(beforeLast.isNull() ? 1 : 2) << 48 |
                              std::uint64_t(beforeLast.unicode()) << 32 |
                              std::uint64_t(last.unicode()) << 16 | after.unicode();
    return std::uint32_t((key * 0x9E3779B97F4A7C15ull) >> 54);
}

std::optional<InvertedIndex::Neighbours>
InvertedIndex::neighboursOf(const std::vector<TermVocabulary::TermID>& sequence,
                            const std::vector<TermVocabulary::TermID>& sorted) const {
    if (sequence.size() < kNeighbourTerms)
        return std::nullopt;
    thread_local std::vector<TermVocabulary::TermID> distinct;
    distinct.clear();
    std::unique_copy(sorted.begin(), sorted.end(), std::back_inserter(distinct));
    // The units each term shows its neighbours: its first, its last, and the one before that.
    struct Ends {
        QChar first;
        QChar last;
        QChar beforeLast; // none (NUL) in a term of one unit
    };
    thread_local std::vector<Ends> ends;
    ends.assign(distinct.size(), Ends{});
    std::size_t known = 0;
    // (The vocabulary shows the terms in the order asked for, passing over those it lacks.)
    std::size_t at = 0;
    m_vocabulary->forEachTerm(distinct, [&](TermVocabulary::TermID id, QStringView term, bool) {
        while (distinct[at] != id)
            ++at;
        if (term.isEmpty())
            return;
        ends[at] = Ends{term.front(), term.back(), term.size() > 1 ? term.at(term.size() - 2) : QChar()};
        ++known;
    });
    // (A term the vocabulary cannot show might meet anything: no document is passed over then.)
    if (known != distinct.size())
        return std::nullopt;
    Neighbours neighbours;
    const Ends* previous = nullptr;
    for (const TermVocabulary::TermID id : sequence) {
        const Ends& current =
            ends[std::size_t(std::lower_bound(distinct.begin(), distinct.end(), id) - distinct.begin())];
        if (previous) {
            neighbours.insert(Neighbours::bit(QChar(), previous->last, current.first));
            if (!previous->beforeLast.isNull())
                neighbours.insert(Neighbours::bit(previous->beforeLast, previous->last, current.first));
        }
        previous = &current;
    }
    return neighbours;
}

void InvertedIndex::setNeighbours(std::uint32_t index, const Neighbours* table) {
    std::uint32_t& at = m_neighboursAt[index];
    if (!table) {
        at = 0; // (its old place, if any, stays unused until compact())
        return;
    }
    if (at != 0) {
        m_neighbourTables[at - 1] = *table;
        return;
    }
    // Grown a little at a time: one document added to a large library does not double the room.
    if (m_neighbourTables.size() == m_neighbourTables.capacity())
        m_neighbourTables.reserve(m_neighbourTables.size() + m_neighbourTables.size() / 16 + 16);
    m_neighbourTables.push_back(*table);
    at = std::uint32_t(m_neighbourTables.size());
}

void InvertedIndex::applyRemove(const QString& url) {
    const std::optional<std::uint32_t> existing = indexOfURL(url);
    if (!existing)
        return;
    const std::uint32_t index = *existing;
    unindexDocument(index);
    m_terms[index] = CodedText();
    m_neighboursAt[index] = 0;
    // The id stays taken (and the URL mapped to it) until compaction, so that a document added
    // again under the same URL gets its old id back.
}

// Before many documents are indexed at once (a rebuild): each term's postings get about the room
// the new documents will take, counted ahead, so that a list is allocated once instead of growing
// step by step (which leaves the memory of every smaller copy behind).
void InvertedIndex::reservePostings(const std::vector<PendingChange>& pending) {
    std::size_t termCount = 0;
    for (const PendingChange& entry : pending) {
        if (entry.terms)
            entry.terms->forEachTerm([&](TermVocabulary::TermID term) {
                termCount = std::max<std::size_t>(termCount, std::size_t(term) + 1);
            });
    }
    // The documents' tables at their size after the flush (new URLs counted as if all were new).
    std::size_t additions = 0;
    for (const PendingChange& entry : pending)
        additions += entry.terms ? 1 : 0;
    m_terms.reserve(m_terms.size() + additions);
    m_urls.reserve(m_terms.size() + additions);
    m_lengths.reserve(m_terms.size() + additions);
    m_edgeTerms.reserve(m_terms.size() + additions);
    m_neighboursAt.reserve(m_terms.size() + additions);
    m_neighbourTables.reserve(m_neighbourTables.size() + additions); // (what is left over goes back after)
    m_alive.reserve(m_terms.size() + additions);
    std::vector<std::uint32_t> added(termCount, 0);   // by term: the documents about to hold it
    std::vector<std::uint32_t> counted(termCount, 0); // by term: the last change counted (+1)
    std::uint32_t change = 0;
    for (const PendingChange& entry : pending) {
        ++change;
        if (!entry.terms)
            continue;
        entry.terms->forEachTerm([&](TermVocabulary::TermID term) {
            if (counted[term] != change) {
                counted[term] = change;
                ++added[term];
            }
        });
    }
    if (m_postings.size() < added.size())
        m_postings.resize(added.size());
    for (std::size_t term = 0; term < added.size(); ++term) {
        if (added[term] == 0)
            continue;
        PostingList& list = m_postings[term];
        list.reserve(added[term]);
    }
}

void InvertedIndex::flush() {
    std::unique_lock lock(m_mutex);
    std::vector<PendingChange> pending;
    pending.swap(m_pending);
    if (!pending.empty())
        forgetUnitWeights();
    const bool bulk = pending.size() >= kBulkFlush;
    if (bulk) {
        reservePostings(pending);
        applyChanges(pending);
    } else {
        for (PendingChange& change : pending) {
            if (change.terms) {
                PreparedAdd prepared = prepareAdd(*change.terms);
                applyAdd(change.url, std::move(*change.terms), std::move(prepared));
            } else {
                applyRemove(change.url);
            }
        }
    }
    if (bulk) {
        // The room reserved ahead was an estimate: what is left over goes back.
        for (PostingList& list : m_postings)
            list.shrink();
        m_neighbourTables.shrink_to_fit();
    }
}

void InvertedIndex::compact() {
    std::unique_lock lock(m_mutex);
    forgetUnitWeights();
    ++m_numbering;
    std::vector<std::int64_t> remap(m_terms.size(), -1);
    std::vector<CodedText> terms;
    terms.reserve(std::size_t(m_liveCount));
    std::vector<URLKey> urls;
    urls.reserve(std::size_t(m_liveCount));
    std::vector<std::uint32_t> lengths;
    lengths.reserve(std::size_t(m_liveCount));
    std::vector<EdgeTerms> edgeTerms;
    edgeTerms.reserve(std::size_t(m_liveCount));
    std::size_t tables = 0;
    for (std::size_t old = 0; old < m_terms.size(); ++old)
        tables += m_alive[old] && m_neighboursAt[old] != 0;
    std::vector<Neighbours> neighbourTables;
    neighbourTables.reserve(tables);
    std::vector<std::uint32_t> neighboursAt;
    neighboursAt.reserve(std::size_t(m_liveCount));
    std::vector<QString> otherURLs;
    for (std::size_t old = 0; old < m_terms.size(); ++old) {
        if (!m_alive[old])
            continue;
        remap[old] = std::int64_t(terms.size());
        terms.push_back(std::move(m_terms[old]));
        URLKey key = m_urls[old];
        if (key.form == URLKey::Whole) {
            std::uint32_t other;
            std::memcpy(&other, key.bytes, sizeof other);
            otherURLs.push_back(std::move(m_otherURLs[other]));
            other = std::uint32_t(otherURLs.size() - 1);
            std::memcpy(key.bytes, &other, sizeof other);
        }
        urls.push_back(key);
        lengths.push_back(m_lengths[old]);
        edgeTerms.push_back(m_edgeTerms[old]);
        if (const Neighbours* table = neighboursOfDocument(std::uint32_t(old))) {
            neighbourTables.push_back(*table);
            neighboursAt.push_back(std::uint32_t(neighbourTables.size()));
        } else {
            neighboursAt.push_back(0);
        }
    }
    m_terms.swap(terms);
    m_urls.swap(urls);
    m_otherURLs.swap(otherURLs);
    m_lengths.swap(lengths);
    m_edgeTerms.swap(edgeTerms);
    m_neighbourTables.swap(neighbourTables);
    m_neighboursAt.swap(neighboursAt);
    m_alive.assign(m_terms.size(), 1);
    m_indexByURL.reset(m_terms.size());
    for (std::uint32_t index = 0; index < m_terms.size(); ++index)
        mapURL(index);
    for (PostingList& list : m_postings) {
        PostingList renumbered;
        list.forEach([&](const Posting& entry) {
            if (remap[entry.document] >= 0)
                renumbered.insert(Posting{std::uint32_t(remap[entry.document]), entry.frequency});
        });
        renumbered.shrink();
        list = std::move(renumbered);
    }
    // Pending changes name documents by URL, so they apply to the new numbering unchanged.
}

InvertedIndex::DocumentID InvertedIndex::maximumDocumentID() const {
    std::shared_lock lock(m_mutex);
    return DocumentID(m_terms.size());
}

std::uint64_t InvertedIndex::numbering() const {
    std::shared_lock lock(m_mutex);
    return m_numbering;
}

std::int64_t InvertedIndex::documentCount() const {
    std::shared_lock lock(m_mutex);
    return m_liveCount;
}

std::optional<InvertedIndex::URLKey> InvertedIndex::compactURLKey(const QString& url) const {
    if (url.isEmpty())
        return std::nullopt; // kept whole, so that a null URL and an empty one stay apart
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    const QStringView prefix = QStringView(url).left(slash + 1);
    const QStringView rest = QStringView(url).mid(slash + 1);
    URLKey key{{}, 0, URLKey::Whole};
    if (rest.size() == platform::UUIDTextLength) {
        bool lower = false;
        if (platform::packUUIDText(rest, key.bytes, lower))
            key.form = lower ? URLKey::LowerUUID : URLKey::UpperUUID;
    } else if (rest.size() <= qsizetype(sizeof key.bytes)) {
        key.form = URLKey::Short;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            const char16_t c = rest[i].unicode();
            if (c == 0 || c > 0x7F) {
                key.form = URLKey::Whole;
                break;
            }
            key.bytes[i] = std::uint8_t(c);
        }
    }
    if (key.form == URLKey::Whole)
        return std::nullopt;
    for (std::size_t i = 0; i < m_urlPrefixes.size(); ++i) {
        if (m_urlPrefixes[i] == prefix) {
            key.prefix = std::uint8_t(i);
            return key;
        }
    }
    key.prefix = kUnlistedPrefix;
    return key;
}

std::optional<InvertedIndex::URLKey> InvertedIndex::compactURLKeyToAdd(const QString& url) {
    std::optional<URLKey> key = compactURLKey(url);
    if (!key || key->prefix != kUnlistedPrefix)
        return key;
    if (m_urlPrefixes.size() >= kURLPrefixes)
        return std::nullopt;
    key->prefix = std::uint8_t(m_urlPrefixes.size());
    m_urlPrefixes.push_back(url.left(url.lastIndexOf(QLatin1Char('/')) + 1));
    return key;
}

std::size_t InvertedIndex::urlHash(std::uint32_t index) const {
    const URLKey& key = m_urls[index];
    if (key.form != URLKey::Whole)
        return qHashBits(&key, sizeof key);
    std::uint32_t other;
    std::memcpy(&other, key.bytes, sizeof other);
    return qHash(m_otherURLs[other]);
}

QString InvertedIndex::urlOf(std::uint32_t index) const {
    const URLKey& key = m_urls[index];
    if (key.form == URLKey::Whole) {
        std::uint32_t other;
        std::memcpy(&other, key.bytes, sizeof other);
        return m_otherURLs[other];
    }
    const QString& prefix = m_urlPrefixes[key.prefix];
    QString url;
    if (key.form == URLKey::Short) {
        const auto length = qsizetype(std::find(key.bytes, key.bytes + sizeof key.bytes, 0) - key.bytes);
        url.reserve(prefix.size() + length);
        url += prefix;
        url += QLatin1StringView(reinterpret_cast<const char*>(key.bytes), length);
        return url;
    }
    url.resize(prefix.size() + platform::UUIDTextLength);
    std::copy(prefix.constBegin(), prefix.constEnd(), url.data());
    platform::formatUUIDText(key.bytes, key.form == URLKey::LowerUUID,
                             reinterpret_cast<char16_t*>(url.data() + prefix.size()));
    return url;
}

std::optional<std::uint32_t> InvertedIndex::indexOfURL(const QString& url) const {
    const std::optional<URLKey> key = compactURLKey(url);
    if (key && key->prefix != kUnlistedPrefix) {
        return m_indexByURL.find(qHashBits(&*key, sizeof *key), [&](std::uint32_t index) {
            return std::memcmp(&m_urls[index], &*key, sizeof *key) == 0;
        });
    }
    // Kept whole: as a URL of another form, or of a prefix past the list's room.
    return m_indexByURL.find(qHash(url), [&](std::uint32_t index) {
        const URLKey& held = m_urls[index];
        if (held.form != URLKey::Whole)
            return false;
        std::uint32_t other;
        std::memcpy(&other, held.bytes, sizeof other);
        return m_otherURLs[other] == url;
    });
}

void InvertedIndex::mapURL(std::uint32_t index) {
    m_indexByURL.insert(index, urlHash(index), [this](std::uint32_t other) { return urlHash(other); });
}

QString InvertedIndex::documentURL(DocumentID id) const {
    std::shared_lock lock(m_mutex);
    if (id < 1 || id > DocumentID(m_terms.size()) || !m_alive[std::size_t(id - 1)])
        return QString();
    return urlOf(std::uint32_t(id - 1));
}

QList<QString> InvertedIndex::documentURLs(const std::vector<DocumentID>& ids) const {
    std::shared_lock lock(m_mutex);
    QList<QString> urls;
    urls.reserve(qsizetype(ids.size()));
    for (const DocumentID id : ids) {
        if (id < 1 || id > DocumentID(m_terms.size()) || !m_alive[std::size_t(id - 1)])
            urls.append(QString());
        else
            urls.append(urlOf(std::uint32_t(id - 1)));
    }
    return urls;
}

std::vector<TermVocabulary::TermID> InvertedIndex::termsMatching(const QString& pattern, TermMatchMemo* memo,
                                                                 bool ascending) const {
    std::vector<TermVocabulary::TermID> terms;
    if (!pattern.contains(QLatin1Char('*'))) {
        if (const auto term = m_vocabulary->find(pattern))
            terms.push_back(*term);
        return terms;
    }
    const Glob glob(pattern);
    const QStringView longest = glob.longestPiece();
    const qsizetype wildcards = glob.pieces.size() - 1;
    if (glob.pieces.size() <= 3 && !glob.anchoredStart && !glob.anchoredEnd &&
        longest.size() == pattern.size() - wildcards) {
        // `*piece*` (or a bare `*`): exactly the terms that contain the piece.
        if (memo)
            return memo->termsContaining(*m_vocabulary, longest.toString());
        m_vocabulary->termsContaining(longest, terms);
        return terms;
    }
    if (wildcards == 1 && !longest.isEmpty() && glob.anchoredStart != glob.anchoredEnd) {
        // `piece*` or `*piece`: a range of the sorted terms, which the keyword filter may have
        // asked for as well.
        const auto kind =
            glob.anchoredStart ? TermMatchMemo::Kind::StartingWith : TermMatchMemo::Kind::EndingWith;
        if (memo) {
            terms = memo->terms(*m_vocabulary, kind, longest.toString());
        } else if (kind == TermMatchMemo::Kind::StartingWith) {
            m_vocabulary->termsStartingWith(longest, terms);
        } else {
            m_vocabulary->termsEndingWith(longest, terms);
        }
        if (ascending)
            std::sort(terms.begin(), terms.end());
        return terms;
    }
    m_vocabulary->termsContaining(longest, terms, [&](QStringView term, bool) { return glob.matches(term); });
    return terms;
}

std::optional<InvertedIndex::Unit> InvertedIndex::parseUnit(QStringView text) const {
    Unit unit;
    m_querySegmenter.forEachTerm(text, [&](QStringView term) {
        const bool wildcard = term.contains(QLatin1Char('*'));
        if (!wildcard) {
            // Terms the documents never index cannot be asked for.
            if (term.size() < m_properties.minimumTermLength)
                return;
            if (!m_properties.stopWords.isEmpty() && m_properties.stopWords.contains(term.toString()))
                return;
        }
        unit.patterns.append(term.toString());
    });
    if (unit.patterns.isEmpty())
        return std::nullopt;
    return unit;
}

namespace {

// The best `maximumCount` of the matches (all when they are fewer), the best first.
std::vector<InvertedIndex::Match> bestOf(std::span<const InvertedIndex::Match> found,
                                         std::size_t maximumCount) {
    using Match = InvertedIndex::Match;
    std::vector<Match> matches;
    auto better = [](const Match& a, const Match& b) {
        return a.score != b.score ? a.score > b.score : a.documentID < b.documentID;
    };
    if (found.size() <= maximumCount) {
        matches.assign(found.begin(), found.end());
    } else {
        // The best of many by the top bits of their scores: those in the buckets above the one
        // where the count is reached are in, those below out, and only that bucket's matches are
        // compared with one another (a common word matches most of the library).
        constexpr unsigned kBucketBits = 16;
        auto bucketOf = [](float score) {
            std::uint32_t bits;
            std::memcpy(&bits, &score, sizeof bits);
            // Ordered as the scores are, negative ones (never given) included.
            return (bits ^ (bits >> 31 ? 0xFFFFFFFFu : 0x80000000u)) >> (32 - kBucketBits);
        };
        thread_local std::vector<std::uint32_t> counts;
        counts.assign(std::size_t(1) << kBucketBits, 0);
        for (const Match& match : found)
            ++counts[bucketOf(match.score)];
        std::size_t above = 0;
        std::uint32_t boundary = (1u << kBucketBits) - 1;
        while (above + counts[boundary] < maximumCount)
            above += counts[boundary--];
        thread_local std::vector<Match> tied;
        tied.clear();
        matches.reserve(maximumCount);
        for (const Match& match : found) {
            const std::uint32_t bucket = bucketOf(match.score);
            if (bucket > boundary)
                matches.push_back(match);
            else if (bucket == boundary)
                tied.push_back(match);
        }
        const std::size_t rest = maximumCount - above;
        if (tied.size() > rest)
            std::nth_element(tied.begin(), tied.begin() + std::ptrdiff_t(rest), tied.end(), better);
        matches.insert(matches.end(), tied.begin(), tied.begin() + std::ptrdiff_t(rest));
    }
    std::sort(matches.begin(), matches.end(), better);
    return matches;
}

} // namespace

namespace {

// Work arrays of this thread, kept between searches (see InvertedIndex::Search): two of a type.
template <class T> std::vector<T>& threadRoom(int which) {
    thread_local std::vector<T> rooms[2];
    return rooms[which];
}

// A phrase candidate's hold of the terms of the phrase's anchor pattern: how often they occur in
// it, and the last bytes of those it holds (see countRuns()).
struct HeldAnchors {
    std::uint32_t count = 0;
    CodedText::FewAnchors lastBytes;
};

} // namespace

// One search of findMatches(): the query's units weighed one after the other into a score for
// each document, a document staying in the running while it matches every unit so far; then the
// best of those that matched them all. Each step is a member; what the steps share lies here.
class InvertedIndex::Search {
public:
    Search(const InvertedIndex& index, std::vector<Unit> units, std::chrono::milliseconds timeLimit,
           TermMatchMemo* memo);
    // Weighs every unit; false when the time ran out (nothing then counts as found).
    bool weighUnits();
    // The documents that matched every unit, at most `maximumCount`, the best first; kept as the
    // index's last answer.
    std::vector<Match> bestMatches(std::size_t maximumCount);

private:
    using TermIDs = std::vector<TermVocabulary::TermID>;
    // How often a phrase occurs in each document that holds it: (document, occurrences).
    using Occurrences = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // A phrase's patterns: those that take any term (wildcards alone) only ask for that many
    // terms before or after the core, the run of patterns between them.
    struct PhraseShape {
        std::vector<bool> anyTerm;
        std::size_t leading = 0;
        std::size_t trailing = 0;
        std::size_t coreLength = 0;
        // For each pattern of the core, which terms it takes (read for every word of every
        // candidate document); none for a pattern that takes any term.
        std::vector<invertedsearch::TermBits> allowed;
    };

    double idf(double documentFrequency) const {
        return std::log(1.0 + (m_liveCount - documentFrequency + 0.5) / (documentFrequency + 0.5));
    }
    double termIDF(std::size_t documentFrequency);
    // A document still in the running when unit u comes: it matched every unit before.
    bool isCandidate(std::size_t u, std::uint32_t document) const {
        return m_unitsMatched[document] == std::uint32_t(u);
    }
    void matched(std::size_t u, std::uint32_t document, float weight) {
        m_scores[document] += weight;
        m_unitsMatched[document] = std::uint32_t(u) + 1;
    }

    // Looking the units up.
    void prepare(std::size_t u);
    double estimatePostings(const TermIDs& terms) const;
    double unitCost(std::size_t u);
    void putCheaperUnitFirst();
    void findWhereLastAnswerHolds();
    void leaveOutsideLastAnswer();

    // Weighing one unit; false when the time ran out.
    bool weighUnit(std::size_t u);
    void matchWildcardsOnly(std::size_t u);
    void addWeights(std::size_t u, const UnitWeightList& weights);
    bool walkingDocumentsIsCheaper(std::size_t u) const;
    bool weighByWalkingDocuments(std::size_t u);
    UnitWeights weighByPostings(std::size_t u); // none when the time ran out

    // Counting and weighing a phrase.
    void scorePhrase(std::size_t u, const Occurrences& occurrences);
    void scoreCountedPhrase(std::size_t u, Occurrences& occurrences,
                            std::chrono::steady_clock::time_point started);
    bool countPhrase(std::size_t u);
    PhraseShape phraseShape(std::size_t u) const;
    bool countCoreOfOnePattern(std::size_t u, const PhraseShape& shape, Occurrences& occurrences);
    bool countRuns(std::size_t u, const PhraseShape& shape, Occurrences& occurrences);
    std::vector<std::uint32_t> phraseCandidates(std::size_t u, std::size_t rarest, bool rarestAnchors,
                                                bool anchorsOfText) const;
    void strikeWhereTermsCannotMeet(std::size_t u, const PhraseShape& shape,
                                    std::vector<std::uint32_t>& candidates) const;
    bool strikeByOtherPostings(std::size_t u, const PhraseShape& shape, std::size_t rarest,
                               const std::vector<std::size_t>& postingCounts,
                               std::vector<std::uint32_t>& candidates);

    const InvertedIndex& m_index;
    const std::vector<PostingList>& m_postings;
    const std::vector<std::uint32_t>& m_lengths;
    const std::vector<CodedText>& m_terms;
    std::vector<Unit> m_units;
    invertedsearch::Deadline m_deadline;
    TermMatchMemo* m_memo;
    const std::uint32_t m_documentCount;
    const double m_liveCount;
    const invertedsearch::TermWeight m_weight;

    // Per-document work arrays, kept between searches of this thread: fresh ones for every search
    // of a large index would cost more in page faults than the search itself.
    std::vector<float>& m_scores;
    std::vector<std::uint32_t>& m_unitsMatched; // units matched so far
    // The IDF of the terms of one document frequency, worked out once per search: a short piece
    // (`*in*`) takes tens of thousands of terms, most of them in few documents.
    static constexpr std::size_t kIDFMemo = 4096;
    std::vector<double>& m_idfByFrequency;

    // The weights a one-pattern unit found cached, and the terms of its patterns otherwise; looked
    // up ahead for two units (below), else as each unit comes.
    std::vector<UnitWeights> m_unitWeights;
    std::vector<std::vector<TermIDs>> m_unitTerms;
    std::vector<bool> m_prepared;
    // The last search's answer, and the first unit from which only its matches are candidates.
    std::shared_ptr<const LastAnswer> m_last;
    std::size_t m_narrowedFrom;
};

InvertedIndex::Search::Search(const InvertedIndex& index, std::vector<Unit> units,
                              std::chrono::milliseconds timeLimit, TermMatchMemo* memo)
    : m_index(index), m_postings(index.m_postings), m_lengths(index.m_lengths), m_terms(index.m_terms),
      m_units(std::move(units)), m_deadline(timeLimit), m_memo(memo),
      m_documentCount(std::uint32_t(index.m_terms.size())),
      m_liveCount(double(index.m_liveCount)), m_weight{invertedsearch::kK1 * (1.0 - invertedsearch::kB),
                                                       invertedsearch::kK1 * invertedsearch::kB /
                                                           std::max(1.0, double(index.m_totalLength) /
                                                                             double(index.m_liveCount))},
      m_scores(threadRoom<float>(0)), m_unitsMatched(threadRoom<std::uint32_t>(0)),
      m_idfByFrequency(threadRoom<double>(0)), m_unitWeights(m_units.size()), m_unitTerms(m_units.size()),
      m_prepared(m_units.size(), false), m_narrowedFrom(m_units.size()) {
    m_scores.assign(m_documentCount, 0.0f);
    m_unitsMatched.assign(m_documentCount, 0);
    m_idfByFrequency.assign(kIDFMemo, std::numeric_limits<double>::quiet_NaN());
}

double InvertedIndex::Search::termIDF(std::size_t documentFrequency) {
    if (documentFrequency >= kIDFMemo)
        return idf(double(documentFrequency));
    double& memoized = m_idfByFrequency[documentFrequency];
    if (std::isnan(memoized))
        memoized = idf(double(documentFrequency));
    return memoized;
}

void InvertedIndex::Search::prepare(std::size_t u) {
    if (m_prepared[u])
        return;
    m_prepared[u] = true;
    const Unit& unit = m_units[u];
    if (unit.patterns.size() == 1)
        m_unitWeights[u] = m_index.cachedUnitWeights(unit.patterns.first());
    if (m_unitWeights[u])
        return;
    // One pattern's terms are summed in ascending order, so that a score does not depend on how
    // its terms were found. A pattern of wildcards alone takes no terms (see weighUnit()).
    for (const QString& pattern : unit.patterns) {
        m_unitTerms[u].push_back(Glob(pattern).longestPiece().isEmpty()
                                     ? TermIDs()
                                     : m_index.termsMatching(pattern, m_memo, unit.patterns.size() == 1));
    }
}

// About how many postings the terms have: counted for a few thousand terms, else estimated from a
// sample (each term's count lies in a table entry of its own, over a large table). It only picks
// between ways of reaching the same scores.
double InvertedIndex::Search::estimatePostings(const TermIDs& terms) const {
    const std::size_t step = std::max<std::size_t>(1, terms.size() / 2048);
    double postings = 0;
    for (std::size_t k = 0; k < terms.size(); k += step)
        postings += terms[k] < m_postings.size() ? double(m_postings[terms[k]].size()) : 0.0;
    return postings * double(step);
}

// The postings a one-pattern unit would read (its cached weights when it has them).
double InvertedIndex::Search::unitCost(std::size_t u) {
    prepare(u);
    if (m_unitWeights[u])
        return double(m_unitWeights[u]->size());
    return estimatePostings(m_unitTerms[u].front());
}

// Of two one-pattern units the cheaper goes first, so that the other may be weighed on the
// documents the first leaves alone when they are few (see weighUnit()): a short piece (`*a*`,
// `*in*`) takes a large share of all postings. Two scores add up to the same float in either
// order, so the order changes no score.
void InvertedIndex::Search::putCheaperUnitFirst() {
    if (m_units.size() == 2 && m_units[0].patterns.size() == 1 && m_units[1].patterns.size() == 1 &&
        !Glob(m_units[0].patterns.first()).longestPiece().isEmpty() &&
        !Glob(m_units[1].patterns.first()).longestPiece().isEmpty() && unitCost(1) < unitCost(0)) {
        std::swap(m_units[0], m_units[1]);
        std::swap(m_unitWeights[0], m_unitWeights[1]);
        std::swap(m_unitTerms[0], m_unitTerms[1]);
    }
}

// When the units up to some unit narrow every unit of the last search, the documents matching
// those units lie among the last search's matches, and from that unit on only those are
// candidates. (Not before it: a phrase is weighed by how many of its candidates hold it.)
void InvertedIndex::Search::findWhereLastAnswerHolds() {
    m_last = m_index.lastAnswer();
    if (!m_last || m_last->matched.size() != (std::size_t(m_documentCount) + 63) / 64)
        return;
    std::vector<bool> covered(m_last->units.size(), false);
    std::size_t uncovered = covered.size();
    for (std::size_t u = 0; u < m_units.size() && uncovered > 0; ++u) {
        for (std::size_t w = 0; w < covered.size(); ++w) {
            if (!covered[w] && unitNarrows(m_units[u].patterns, m_last->units[w].patterns)) {
                covered[w] = true;
                --uncovered;
            }
        }
        if (uncovered == 0)
            m_narrowedFrom = u;
    }
}

void InvertedIndex::Search::leaveOutsideLastAnswer() {
    // Out of the running: never equal to a unit's number, nor to the count of all.
    for (std::uint32_t d = 0; d < m_documentCount; ++d) {
        if (!m_last->holds(d))
            m_unitsMatched[d] = std::numeric_limits<std::uint32_t>::max();
    }
}

bool InvertedIndex::Search::weighUnits() {
    putCheaperUnitFirst();
    findWhereLastAnswerHolds();
    for (std::size_t u = 0; u < m_units.size(); ++u) {
        if (u == m_narrowedFrom)
            leaveOutsideLastAnswer();
        if (!weighUnit(u))
            return false;
    }
    return !m_deadline.passedNow();
}

bool InvertedIndex::Search::weighUnit(std::size_t u) {
    const Unit& unit = m_units[u];
    // A pattern of wildcards alone (what a keyword of separators such as `_` becomes) takes every
    // term: it cannot narrow or rank, and listing every term and posting for it would cost more
    // than the rest of the search. Only the places it holds in a phrase count.
    if (std::all_of(unit.patterns.begin(), unit.patterns.end(),
                    [](const QString& pattern) { return Glob(pattern).longestPiece().isEmpty(); })) {
        matchWildcardsOnly(u);
        return true;
    }
    if (u == 0 && unit.patterns.size() > 1) {
        if (const UnitWeights phrase = m_index.cachedUnitWeights(phraseKey(unit.patterns))) {
            addWeights(u, *phrase);
            return true;
        }
    }

    // A one-pattern unit answered before needs no look-up of its terms.
    prepare(u);
    UnitWeights weights = m_unitWeights[u];
    // A word given twice (`is is`) was looked up for both before either was weighed: the second
    // takes what the first kept.
    if (!weights && unit.patterns.size() == 1 &&
        std::any_of(m_units.begin(), m_units.begin() + std::ptrdiff_t(u),
                    [&](const Unit& earlier) { return earlier.patterns == unit.patterns; }))
        weights = m_index.cachedUnitWeights(unit.patterns.first());

    if (unit.patterns.size() > 1)
        return countPhrase(u);
    if (!weights && (u > 0 || m_narrowedFrom == 0) && walkingDocumentsIsCheaper(u))
        return weighByWalkingDocuments(u);
    if (!weights) {
        weights = weighByPostings(u);
        if (!weights)
            return false;
    }
    addWeights(u, *weights);
    return true;
}

// Every document with as many terms as the unit has patterns, adding nothing to the scores.
void InvertedIndex::Search::matchWildcardsOnly(std::size_t u) {
    const std::uint32_t needed = std::uint32_t(m_units[u].patterns.size());
    for (std::uint32_t d = 0; d < m_documentCount; ++d) {
        if (m_index.m_alive[d] && m_lengths[d] >= needed && isCandidate(u, d))
            ++m_unitsMatched[d];
    }
}

void InvertedIndex::Search::addWeights(std::size_t u, const UnitWeightList& weights) {
    weights.forEach([&](std::uint32_t document, float weight) {
        if (isCandidate(u, document))
            matched(u, document, weight);
    });
}

// A pattern after other units: when the documents left have fewer terms than its terms have
// postings, each is weighed on its own terms, as the postings would weigh it. Walking a
// document's terms costs about twice reading a posting (the held terms are sorted), and the
// postings' weights are kept for the next searches: those of a character (`*a*`), which many
// searches ask for again, unless the walk is far cheaper. (The lengths count the terms the walk
// reads, and sit in a compact array.) (A word with fewer postings than there are documents is
// summed at once: weighing the walk, a pass over the documents, would cost more.)
bool InvertedIndex::Search::walkingDocumentsIsCheaper(std::size_t u) const {
    const double postings = estimatePostings(m_unitTerms[u].front());
    const double perTerm = isCharacterUnit(m_units[u].patterns.first()) ? 8 : 2;
    double walkCost = postings < double(m_documentCount) ? postings : 0;
    for (std::uint32_t d = 0; d < m_documentCount && walkCost < postings; ++d) {
        if (isCandidate(u, d))
            walkCost += perTerm * double(m_lengths[d]);
    }
    return walkCost < postings;
}

// Each candidate weighed on its own terms: the same frequencies as the postings give, and the
// terms summed in ascending order, as weighByPostings() sums them.
bool InvertedIndex::Search::weighByWalkingDocuments(std::size_t u) {
    thread_local std::vector<std::uint32_t> left;
    left.clear();
    for (std::uint32_t d = 0; d < m_documentCount; ++d) {
        if (isCandidate(u, d))
            left.push_back(d);
    }
    // Which terms the pattern takes (read for every word of the documents walked), and the
    // document frequency of those met, looked up once (0: not yet).
    thread_local invertedsearch::TermBits takes;
    takes.assign(m_postings.size());
    for (const TermVocabulary::TermID term : m_unitTerms[u].front()) {
        if (term < m_postings.size())
            takes.insert(term);
    }
    thread_local std::vector<std::uint32_t> frequencies;
    if (frequencies.size() < m_postings.size())
        frequencies.resize(m_postings.size(), 0);
    TermIDs met;
    auto frequencyOf = [&](TermVocabulary::TermID term) {
        std::uint32_t& frequency = frequencies[term];
        if (frequency == 0) {
            frequency = std::uint32_t(m_postings[term].size()); // at least this document
            met.push_back(term);
        }
        return frequency;
    };
    TermIDs held;
    for (const std::uint32_t d : left) {
        held.clear();
        m_terms[d].forEachTerm([&](TermVocabulary::TermID term) {
            if (takes[term])
                held.push_back(term);
        });
        if (held.empty())
            continue;
        std::sort(held.begin(), held.end());
        float sum = 0.0f;
        for (std::size_t i = 0; i < held.size();) {
            std::size_t j = i;
            while (j < held.size() && held[j] == held[i])
                ++j;
            sum += std::max(float(m_weight(double(j - i), termIDF(frequencyOf(held[i])), m_lengths[d])),
                            std::numeric_limits<float>::denorm_min());
            i = j;
        }
        matched(u, d, sum);
        if (m_deadline.passed())
            break;
    }
    for (const TermVocabulary::TermID term : met)
        frequencies[term] = 0;
    return !m_deadline.passedNow();
}

// The weight of every document the one-pattern unit matches, summed over its terms' postings
// into a scratch array, then listed in document order and kept for the next searches.
InvertedIndex::UnitWeights InvertedIndex::Search::weighByPostings(std::size_t u) {
    std::vector<float>& sums = threadRoom<float>(1);
    sums.assign(m_documentCount, 0.0f);
    float* const sumOf = sums.data();
    const std::uint32_t* const lengthOf = m_lengths.data();
    const TermIDs& terms = m_unitTerms[u].front();
    const std::size_t termCount = terms.size();
    for (std::size_t k = 0; k < termCount; ++k) {
        // Many matching terms are spread over a large table, and the postings of each term held
        // by more than one document over the heap: ask for both a little ahead.
        if (k + 16 < termCount && terms[k + 16] < m_postings.size())
            __builtin_prefetch(&m_postings[terms[k + 16]]);
        if (k + 8 < termCount && terms[k + 8] < m_postings.size()) {
            if (const void* ahead = m_postings[terms[k + 8]].heap())
                __builtin_prefetch(ahead);
        }
        const TermVocabulary::TermID term = terms[k];
        if (term >= m_postings.size())
            continue; // a term of the shared vocabulary that this index does not hold
        const PostingList& list = m_postings[term];
        addPostingWeights(list, termIDF(list.size()), m_weight, lengthOf, sumOf);
        if (m_deadline.passed())
            return nullptr;
    }
    auto list = std::make_shared<UnitWeightList>();
    list->count =
        std::size_t(std::count_if(sumOf, sumOf + m_documentCount, [](float sum) { return sum != 0.0f; }));
    if (list->count * sizeof(UnitWeight) > m_documentCount * sizeof(float)) {
        list->byDocument.assign(sumOf, sumOf + m_documentCount);
    } else {
        // Each written, kept when it has a weight (no branch on scattered weights).
        list->listed.resize(list->count + 1);
        UnitWeight* next = list->listed.data();
        for (std::uint32_t d = 0; d < m_documentCount; ++d) {
            *next = UnitWeight{d, sumOf[d]};
            next += sumOf[d] != 0.0f;
        }
        list->listed.pop_back();
    }
    m_index.cacheUnitWeights(m_units[u].patterns.first(), list);
    return list;
}

// A phrase's weight in each document that holds it, from how often it occurs there. The first
// unit's candidates are all the documents (or, narrowed, all that may hold it), so its weights
// are the phrase's own: kept for the next searches (typing on after a word with separators
// repeats it).
void InvertedIndex::Search::scorePhrase(std::size_t u, const Occurrences& occurrences) {
    const double phraseIDF = idf(double(occurrences.size()));
    std::shared_ptr<UnitWeightList> kept;
    if (u == 0) {
        kept = std::make_shared<UnitWeightList>();
        kept->listed.reserve(occurrences.size());
        kept->count = occurrences.size();
    }
    for (const auto& [d, count] : occurrences) {
        const float phraseWeight = float(m_weight(count, phraseIDF, m_lengths[d]));
        matched(u, d, phraseWeight);
        if (kept)
            kept->listed.push_back(UnitWeight{d, phraseWeight});
    }
    if (kept) {
        auto byDocument = [](const UnitWeight& a, const UnitWeight& b) { return a.document < b.document; };
        if (!std::is_sorted(kept->listed.begin(), kept->listed.end(), byDocument))
            std::sort(kept->listed.begin(), kept->listed.end(), byDocument);
        m_index.cacheUnitWeights(phraseKey(m_units[u].patterns), std::move(kept));
    }
}

// The same for counts just made over every document that may hold the phrase (those of the
// first unit): kept as well, for a search that asks for the phrase after other words.
void InvertedIndex::Search::scoreCountedPhrase(std::size_t u, Occurrences& occurrences,
                                               std::chrono::steady_clock::time_point started) {
    scorePhrase(u, occurrences);
    if (u != 0)
        return;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    auto counts = std::make_shared<PhraseCounts>();
    counts->byDocument = std::move(occurrences);
    counts->milliseconds = took.count();
    m_index.cachePhraseCounts(phraseKey(m_units[u].patterns), std::move(counts));
}

bool InvertedIndex::Search::countPhrase(std::size_t u) {
    const QList<QString>& patterns = m_units[u].patterns;
    // A phrase counted before in every document that may hold it: its counts in those that are
    // still candidates.
    if (const std::shared_ptr<const PhraseCounts> known = m_index.cachedPhraseCounts(phraseKey(patterns))) {
        Occurrences occurrences;
        for (const auto& entry : known->byDocument) {
            if (isCandidate(u, entry.first))
                occurrences.push_back(entry);
        }
        scorePhrase(u, occurrences);
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    const PhraseShape shape = phraseShape(u);
    Occurrences occurrences;
    const bool counted = shape.coreLength == 1 ? countCoreOfOnePattern(u, shape, occurrences)
                                               : countRuns(u, shape, occurrences);
    if (!counted)
        return false;
    scoreCountedPhrase(u, occurrences, started);
    return true;
}

InvertedIndex::Search::PhraseShape InvertedIndex::Search::phraseShape(std::size_t u) const {
    const std::vector<TermIDs>& termSets = m_unitTerms[u];
    PhraseShape shape;
    for (const QString& pattern : m_units[u].patterns)
        shape.anyTerm.push_back(Glob(pattern).longestPiece().isEmpty());
    const std::size_t phraseLength = termSets.size();
    while (shape.anyTerm[shape.leading])
        ++shape.leading;
    while (shape.anyTerm[phraseLength - 1 - shape.trailing])
        ++shape.trailing;
    shape.coreLength = phraseLength - shape.leading - shape.trailing;
    shape.allowed.resize(shape.coreLength);
    for (std::size_t k = 0; k < shape.coreLength; ++k) {
        if (shape.anyTerm[shape.leading + k])
            continue;
        invertedsearch::TermBits& mask = shape.allowed[k];
        mask.assign(m_postings.size());
        for (const TermVocabulary::TermID term : termSets[shape.leading + k]) {
            if (term < m_postings.size())
                mask.insert(term);
        }
    }
    return shape;
}

// One pattern between wildcards only (`*__n*` is `* n*`): its occurrences in a document are its
// terms' frequencies there, less those among the first `leading` or the last `trailing` terms, so
// only the ends of each document are read.
bool InvertedIndex::Search::countCoreOfOnePattern(std::size_t u, const PhraseShape& shape,
                                                  Occurrences& occurrences) {
    const std::size_t leading = shape.leading;
    const std::size_t trailing = shape.trailing;
    const invertedsearch::TermBits& core = shape.allowed[0];
    thread_local std::vector<std::uint32_t> counts;
    thread_local std::vector<std::uint32_t> holders;
    counts.assign(m_documentCount, 0);
    holders.clear();
    auto candidate = [&](std::uint32_t d) { return isCandidate(u, d); };
    for (const TermVocabulary::TermID term : m_unitTerms[u][leading]) {
        if (term >= m_postings.size())
            continue;
        addPostingCounts(m_postings[term], candidate, counts.data(), holders);
        if (m_deadline.passed())
            return false;
    }
    // In document order, as the weights are kept: read off the counts when they are many.
    if (holders.size() * 16 > m_documentCount) {
        holders.clear();
        for (std::uint32_t d = 0; d < m_documentCount; ++d) {
            if (counts[d] != 0)
                holders.push_back(d);
        }
    } else {
        std::sort(holders.begin(), holders.end());
    }
    for (const std::uint32_t d : holders) {
        if (m_lengths[d] < leading + 1 + trailing)
            continue;
        std::uint32_t count = counts[d];
        if (leading <= 1 && trailing <= 1) {
            // (Read where the documents' end terms sit together, not from each text.)
            if (leading == 1)
                count -= core[m_index.m_edgeTerms[d].first];
            if (trailing == 1)
                count -= core[m_index.m_edgeTerms[d].last];
            if (count > 0)
                occurrences.emplace_back(d, count);
            continue;
        }
        const CodedText& terms = m_terms[d];
        std::size_t first = 0;
        terms.forEachTerm([&](TermVocabulary::TermID term) {
            if (first == leading)
                return false;
            ++first;
            count -= core[term];
            return true;
        });
        terms.forEachLastTerm(trailing, [&](TermVocabulary::TermID term) { count -= core[term]; });
        if (count > 0)
            occurrences.emplace_back(d, count);
    }
    return true;
}

// The candidates of a phrase: the documents still in the running that hold a term of its rarest
// pattern, each once, marked as it is listed (listing them all and sorting would cost more for
// patterns with many postings). With `rarestAnchors`, how often that pattern's terms occur in each
// candidate, and with `anchorsOfText` the last bytes of those it holds, go to `held` as each is
// listed (set then: only candidates are read).
std::vector<std::uint32_t> InvertedIndex::Search::phraseCandidates(std::size_t u, std::size_t rarest,
                                                                   bool rarestAnchors,
                                                                   bool anchorsOfText) const {
    std::vector<std::uint8_t>& listed = threadRoom<std::uint8_t>(0);
    listed.resize(m_documentCount, 0);
    std::vector<HeldAnchors>& held = threadRoom<HeldAnchors>(0);
    if (rarestAnchors && held.size() < m_documentCount)
        held.resize(m_documentCount);
    std::vector<std::uint32_t> candidates;
    for (const TermVocabulary::TermID term : m_unitTerms[u][rarest]) {
        if (term >= m_postings.size())
            continue;
        m_postings[term].forEach([&](const Posting& entry) {
            const std::uint32_t d = entry.document;
            if (!listed[d] && isCandidate(u, d)) {
                listed[d] = 1;
                candidates.push_back(d);
                if (rarestAnchors)
                    held[d] = HeldAnchors();
            }
            if (rarestAnchors && listed[d]) {
                held[d].count += entry.frequency;
                if (anchorsOfText)
                    held[d].lastBytes.add(term);
            }
        });
    }
    for (const std::uint32_t d : candidates)
        listed[d] = 0;
    return candidates;
}

// Where two patterns of the core meet, a document of many terms must have a term ending as the
// first ends followed by one starting as the second starts: the others are struck.
void InvertedIndex::Search::strikeWhereTermsCannotMeet(std::size_t u, const PhraseShape& shape,
                                                       std::vector<std::uint32_t>& candidates) const {
    const QList<QString>& patterns = m_units[u].patterns;
    Neighbours needed;
    bool needsAny = false;
    for (std::size_t k = shape.leading; k + 1 < shape.leading + shape.coreLength; ++k) {
        if (shape.anyTerm[k] || shape.anyTerm[k + 1])
            continue;
        const Glob before(patterns[qsizetype(k)]);
        const Glob after(patterns[qsizetype(k + 1)]);
        if (!before.anchoredEnd || !after.anchoredStart)
            continue;
        const QStringView end = before.pieces.back();
        const QStringView start = after.pieces.front();
        if (end.isEmpty() || start.isEmpty())
            continue;
        needed.insert(Neighbours::bit(QChar(), end.back(), start.front()));
        if (end.size() > 1)
            needed.insert(Neighbours::bit(end.at(end.size() - 2), end.back(), start.front()));
        needsAny = true;
    }
    if (!needsAny)
        return;
    std::vector<std::size_t> neededWords;
    for (std::size_t w = 0; w < Neighbours::kWords; ++w) {
        if (needed.words[w])
            neededWords.push_back(w);
    }
    std::size_t kept = 0;
    for (const std::uint32_t d : candidates) {
        const Neighbours* held = m_index.neighboursOfDocument(d);
        const bool mayHold = !held || std::all_of(neededWords.begin(), neededWords.end(), [&](std::size_t w) {
            return (held->words[w] & needed.words[w]) == needed.words[w];
        });
        if (mayHold)
            candidates[kept++] = d;
    }
    candidates.resize(kept);
}

// A candidate must hold a term of every other pattern too. Where reading a pattern's postings
// costs less than the walk of the candidates' terms it is likely to save, its postings strike out
// the candidates without it first. The share of candidates without it is taken to be the share of
// documents without it, as its postings suggest: a pattern with at least as many postings as
// there are documents (`t*` of `vuint32m1_t`, `*r` of `r_n`) is held by nearly every candidate,
// and reading its postings would strike almost none. False when the time ran out.
bool InvertedIndex::Search::strikeByOtherPostings(std::size_t u, const PhraseShape& shape, std::size_t rarest,
                                                  const std::vector<std::size_t>& postingCounts,
                                                  std::vector<std::uint32_t>& candidates) {
    std::vector<std::size_t> others;
    for (std::size_t p = shape.leading; p < shape.leading + shape.coreLength; ++p) {
        if (p != rarest && !shape.anyTerm[p])
            others.push_back(p);
    }
    std::sort(others.begin(), others.end(),
              [&](std::size_t a, std::size_t b) { return postingCounts[a] < postingCounts[b]; });
    // (A document's length is its count of terms, read from one table rather than from each
    // candidate's text, which lies elsewhere on the heap; summed again as candidates are struck.)
    double walk = 0;
    for (const std::uint32_t d : candidates)
        walk += double(m_lengths[d]);
    std::vector<std::uint8_t>& listed = threadRoom<std::uint8_t>(0);
    const double documents = std::max(1.0, double(m_liveCount));
    for (const std::size_t p : others) {
        const double postings = double(postingCounts[p]);
        if (candidates.empty() || postings >= walk * std::max(0.0, 1.0 - postings / documents))
            break;
        for (const std::uint32_t d : candidates)
            listed[d] = 1;
        for (const TermVocabulary::TermID term : m_unitTerms[u][p]) {
            if (term >= m_postings.size())
                continue;
            m_postings[term].forEach([&](const Posting& entry) {
                if (listed[entry.document] == 1)
                    listed[entry.document] = 2;
            });
        }
        std::size_t kept = 0;
        walk = 0;
        for (const std::uint32_t d : candidates) {
            if (listed[d] == 2) {
                candidates[kept++] = d;
                walk += double(m_lengths[d]);
            }
            listed[d] = 0;
        }
        candidates.resize(kept);
        if (m_deadline.passed())
            return false;
    }
    return true;
}

// A phrase of several patterns in its core: its candidates (those of its rarest pattern, struck
// by the others), then the consecutive runs in each candidate's terms. False when the time ran out.
bool InvertedIndex::Search::countRuns(std::size_t u, const PhraseShape& shape, Occurrences& occurrences) {
    const std::vector<TermIDs>& termSets = m_unitTerms[u];
    const std::size_t phraseLength = termSets.size();
    const std::size_t leading = shape.leading;
    const std::size_t trailing = shape.trailing;
    const std::size_t coreLength = shape.coreLength;
    const std::vector<invertedsearch::TermBits>& allowed = shape.allowed;
    // Candidates come from the pattern with the fewest postings.
    std::size_t rarest = 0;
    std::size_t rarestCount = SIZE_MAX;
    std::vector<std::size_t> postingCounts(phraseLength, 0);
    for (std::size_t p = 0; p < phraseLength; ++p) {
        if (shape.anyTerm[p])
            continue;
        std::size_t count = 0;
        for (const TermVocabulary::TermID term : termSets[p])
            count += term < m_postings.size() ? m_postings[term].size() : 0;
        postingCounts[p] = count;
        if (count < rarestCount) {
            rarest = p;
            rarestCount = count;
        }
    }
    // How often the terms of that pattern occur in each candidate, when they are the anchor
    // (below): the walk of a text ends at the last of them. And, when that pattern takes more
    // than a few terms, the last bytes of those the candidate holds: mostly a few, looked for 16
    // bytes at a time where trying every term's end against them all would cost more.
    const bool rarestAnchors =
        !termSets[rarest].empty() && termSets[rarest].size() <= CodedText::kMostAnchors;
    const bool anchorsOfText = rarestAnchors && termSets[rarest].size() > CodedText::kFewAnchors;
    std::vector<std::uint32_t> candidates = phraseCandidates(u, rarest, rarestAnchors, anchorsOfText);
    const std::vector<HeldAnchors>& anchorsHeld = threadRoom<HeldAnchors>(0);
    strikeWhereTermsCannotMeet(u, shape, candidates);
    if (!strikeByOtherPostings(u, shape, rarest, postingCounts, candidates))
        return false;

    // Which patterns of the core take any term (bit k for pattern k).
    std::uint64_t takesAny = 0;
    for (std::size_t k = 0; k < coreLength && k < 64; ++k)
        takesAny |= std::uint64_t(allowed[k].empty()) << k;
    thread_local TermIDs decoded;
    // The core's occurrences are found from the places of the terms of one of its patterns that
    // does not take too many: the one whose terms fewest documents hold (its place counted in the
    // whole phrase). The wildcards around the core are places that any term fits, so that an
    // occurrence counts only with room for them (`ossl_check_` typed).
    std::optional<std::size_t> anchorPlace;
    std::optional<CodedText::Anchors> anchors;
    for (std::size_t p = leading; p < leading + coreLength; ++p) {
        if (!shape.anyTerm[p] && !termSets[p].empty() && termSets[p].size() <= CodedText::kMostAnchors &&
            (!anchorPlace || postingCounts[p] < postingCounts[*anchorPlace]))
            anchorPlace = p;
    }
    if (anchorPlace)
        anchors.emplace(termSets[*anchorPlace]); // (one past the postings fits nowhere)
    auto fits = [&](std::size_t p, TermVocabulary::TermID term) {
        if (p < leading || p >= leading + coreLength)
            return true;
        const invertedsearch::TermBits& terms = allowed[p - leading];
        return terms.empty() || terms[term];
    };
    // Each candidate's text lies elsewhere on the heap: where it lies is asked for some candidates
    // ahead, and its start half as far ahead, so that reading it seldom waits.
    constexpr std::size_t kAhead = 16;
    const std::size_t candidateCount = candidates.size();
    for (std::size_t c = 0; c < candidateCount; ++c) {
        if (c + kAhead < candidateCount)
            __builtin_prefetch(&m_terms[candidates[c + kAhead]]);
        if (c + kAhead / 2 < candidateCount)
            m_terms[candidates[c + kAhead / 2]].prefetch();
        const std::uint32_t d = candidates[c];
        const CodedText& sequence = m_terms[d];
        const std::size_t length = sequence.termCount();
        std::uint32_t count = 0;
        if (anchorPlace) {
            const bool held = rarestAnchors && *anchorPlace == rarest;
            if (held && anchorsOfText && !anchorsHeld[d].lastBytes.tooMany())
                count = sequence.countRuns(anchorsHeld[d].lastBytes, *anchorPlace, phraseLength, fits,
                                           anchorsHeld[d].count);
            else
                count = sequence.countRuns(*anchors, *anchorPlace, phraseLength, fits,
                                           held ? anchorsHeld[d].count : UINT32_MAX);
        } else if (coreLength < 64) {
            // One pass over the terms: bit k of `partial` stands for a start k terms back whose
            // first k + 1 patterns match so far.
            const std::uint64_t whole = std::uint64_t(1) << (coreLength - 1);
            std::uint64_t partial = 0;
            std::size_t p = 0;
            sequence.forEachTerm([&](TermVocabulary::TermID term) {
                std::uint64_t open = (partial << 1 | 1) & (whole | (whole - 1));
                std::uint64_t next = open & takesAny;
                for (std::uint64_t rest = open & ~takesAny; rest; rest &= rest - 1) {
                    const int k = __builtin_ctzll(rest);
                    if (allowed[std::size_t(k)][term])
                        next |= std::uint64_t(1) << k;
                }
                // A core ending here counts when it starts after `leading` terms and leaves room
                // for `trailing` more.
                if ((next & whole) && p + 1 >= leading + coreLength && p + 1 + trailing <= length)
                    ++count;
                partial = next & ~whole;
                ++p;
            });
        } else {
            sequence.decodeTerms(decoded);
            const TermIDs& terms = decoded;
            const invertedsearch::TermBits* firstAllowed = allowed[0].empty() ? nullptr : &allowed[0];
            // Starts of the core: after `leading` terms, and with room for the rest.
            for (std::size_t start = leading; start + coreLength + trailing <= terms.size(); ++start) {
                if (firstAllowed && !(*firstAllowed)[terms[start]])
                    continue;
                std::size_t k = 1;
                while (k < coreLength && (allowed[k].empty() || allowed[k][terms[start + k]]))
                    ++k;
                if (k == coreLength)
                    ++count;
            }
        }
        if (m_deadline.passed())
            return false;
        if (count > 0)
            occurrences.emplace_back(d, count);
    }
    return true;
}

std::vector<InvertedIndex::Match> InvertedIndex::Search::bestMatches(std::size_t maximumCount) {
    const std::uint32_t all = std::uint32_t(m_units.size());
    auto answer = std::make_shared<LastAnswer>();
    answer->matched.assign((std::size_t(m_documentCount) + 63) / 64, 0);
    // Each written, kept when it matches (no branch on scattered matches), in room for a match of
    // every document kept at its largest size.
    std::vector<Match>& foundRoom = threadRoom<Match>(0);
    if (foundRoom.size() < std::size_t(m_documentCount) + 1)
        foundRoom.resize(std::size_t(m_documentCount) + 1);
    Match* next = foundRoom.data();
    for (std::uint32_t d = 0; d < m_documentCount; ++d) {
        const bool matched = m_unitsMatched[d] == all && m_index.m_alive[d];
        *next = Match{DocumentID(d) + 1, m_scores[d]};
        next += matched;
        answer->matched[d >> 6] |= std::uint64_t(matched) << (d & 63);
    }
    const std::span<const Match> found(foundRoom.data(), next);
    answer->units = std::move(m_units);
    m_index.keepLastAnswer(std::move(answer));
    return bestOf(found, maximumCount);
}

std::vector<InvertedIndex::Unit> InvertedIndex::parseQuery(const QString& query) const {
    const QString folded = PredicateStringMatcher::fold(query, kFolding);
    // Units: white-space separated words, and quoted phrases.
    std::vector<Unit> units;
    for (qsizetype i = 0; i < folded.size();) {
        if (folded.at(i).isSpace()) {
            ++i;
            continue;
        }
        qsizetype end;
        QStringView text;
        if (folded.at(i) == QLatin1Char('"')) {
            end = folded.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                end = folded.size();
            text = QStringView(folded).mid(i + 1, end - i - 1);
            ++end;
        } else {
            end = i;
            while (end < folded.size() && !folded.at(end).isSpace() && folded.at(end) != QLatin1Char('"'))
                ++end;
            text = QStringView(folded).mid(i, end - i);
        }
        if (auto unit = parseUnit(text))
            units.push_back(std::move(*unit));
        i = end;
    }
    return units;
}

std::vector<InvertedIndex::Match> InvertedIndex::findMatches(const QString& query, std::size_t maximumCount,
                                                             std::chrono::milliseconds timeLimit,
                                                             TermMatchMemo* memo) const {
    std::vector<Unit> units = parseQuery(query);
    std::shared_lock lock(m_mutex);
    if (units.empty() || m_liveCount == 0 || maximumCount == 0)
        return {};
    Search search(*this, std::move(units), timeLimit, memo);
    if (!search.weighUnits())
        return {};
    return search.bestMatches(maximumCount);
}

void InvertedIndex::keepLastAnswer(std::shared_ptr<const LastAnswer> answer) const {
    std::lock_guard cacheLock(m_unitCacheMutex);
    m_lastAnswer = std::move(answer);
}

namespace {

bool isCharacterUnit(const QString& pattern) {
    if (!pattern.startsWith(QLatin1Char('*')) || !pattern.endsWith(QLatin1Char('*')))
        return false;
    const qsizetype inner = pattern.size() - 2;
    return (inner == 1 && pattern.at(1) != QLatin1Char('*')) ||
           (inner == 2 && pattern.at(1).isHighSurrogate() && pattern.at(2).isLowSurrogate());
}

// `*ab*`: two units that are not one character, nor a wildcard.
bool isPairUnit(const QString& pattern) {
    return pattern.size() == 4 && pattern.startsWith(QLatin1Char('*')) &&
           pattern.endsWith(QLatin1Char('*')) && pattern.at(1) != QLatin1Char('*') &&
           pattern.at(2) != QLatin1Char('*') &&
           !(pattern.at(1).isHighSurrogate() && pattern.at(2).isLowSurrogate());
}

} // namespace

void InvertedIndex::weighCharacters(QStringView characters) const {
    for (const QChar character : characters) {
        const QString pattern = QLatin1Char('*') + character + QLatin1Char('*');
        if (!cachedUnitWeights(pattern))
            findMatches(pattern, 1, std::chrono::hours(1));
    }
}

InvertedIndex::UnitCache InvertedIndex::unitCacheFor(const QString& pattern) const {
    if (isCharacterUnit(pattern))
        return {m_characterUnitCache, kCachedCharacterUnits};
    if (isPairUnit(pattern))
        return {m_pairUnitCache, kCachedPairUnits};
    return {m_unitCache, kCachedUnits};
}

InvertedIndex::UnitWeights InvertedIndex::cachedUnitWeights(const QString& pattern) const {
    std::lock_guard lock(m_unitCacheMutex);
    auto& cache = unitCacheFor(pattern).units;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == pattern) {
            UnitWeights weights = it->second;
            std::rotate(it, it + 1, cache.end());
            return weights;
        }
    }
    return nullptr;
}

void InvertedIndex::cacheUnitWeights(const QString& pattern, UnitWeights weights) const {
    std::lock_guard lock(m_unitCacheMutex);
    const UnitCache cache = unitCacheFor(pattern);
    if (cache.units.size() >= cache.capacity)
        cache.units.erase(cache.units.begin());
    cache.units.emplace_back(pattern, std::move(weights));
}

std::shared_ptr<const InvertedIndex::PhraseCounts>
InvertedIndex::cachedPhraseCounts(const QString& key) const {
    std::lock_guard lock(m_unitCacheMutex);
    for (const auto& [phrase, counts] : m_phraseCache) {
        if (phrase == key)
            return counts;
    }
    return nullptr;
}

void InvertedIndex::cachePhraseCounts(const QString& key, std::shared_ptr<const PhraseCounts> counts) const {
    std::lock_guard lock(m_unitCacheMutex);
    for (const auto& [phrase, known] : m_phraseCache) {
        if (phrase == key)
            return;
    }
    m_phraseCache.emplace_back(key, std::move(counts));
    // The counts that were quickest to make go first (those just made included).
    std::size_t bytes = 0;
    for (const auto& [phrase, known] : m_phraseCache)
        bytes += known->bytes();
    while (m_phraseCache.size() > kCachedPhrases ||
           (m_phraseCache.size() > 1 && bytes > kCachedPhraseBytes)) {
        const auto quickest =
            std::min_element(m_phraseCache.begin(), m_phraseCache.end(), [](const auto& a, const auto& b) {
                return a.second->milliseconds < b.second->milliseconds;
            });
        bytes -= quickest->second->bytes();
        m_phraseCache.erase(quickest);
    }
}

// Callers hold the index's lock for writing, so no search is computing weights meanwhile.
void InvertedIndex::forgetSearches() const {
    forgetUnitWeights();
}

void InvertedIndex::forgetUnitWeights() const {
    std::lock_guard lock(m_unitCacheMutex);
    m_phraseCache.clear();
    m_unitCache.clear();
    m_characterUnitCache.clear();
    m_pairUnitCache.clear();
    m_lastAnswer.reset();
}

std::shared_ptr<const InvertedIndex::LastAnswer> InvertedIndex::lastAnswer() const {
    std::lock_guard lock(m_unitCacheMutex);
    return m_lastAnswer;
}

std::size_t InvertedIndex::memoryUsage(QSet<const void*>* countedURLs) const {
    std::shared_lock lock(m_mutex);
    std::size_t bytes =
        m_postings.capacity() * sizeof(PostingList) + m_lengths.capacity() * sizeof(std::uint32_t) +
        m_edgeTerms.capacity() * sizeof(EdgeTerms) + m_neighboursAt.capacity() * sizeof(std::uint32_t) +
        m_neighbourTables.capacity() * sizeof(Neighbours) + m_alive.capacity() +
        m_terms.capacity() * sizeof(CodedText) + m_urls.capacity() * sizeof(URLKey) +
        m_indexByURL.memoryUsage() + m_urlPrefixes.capacity() * sizeof(QString) +
        m_otherURLs.capacity() * sizeof(QString);
    for (const PostingList& list : m_postings)
        bytes += list.heapBytes();
    // A text a filter keeps too counts there.
    for (const CodedText& terms : m_terms) {
        if (!terms.isShared())
            bytes += terms.heapBytes();
    }
    for (const QString& prefix : m_urlPrefixes)
        bytes += std::size_t(prefix.capacity()) * sizeof(QChar);
    for (const QString& url : m_otherURLs) {
        if (!countedURLs || !countedURLs->contains(url.constData())) {
            bytes += std::size_t(url.capacity()) * sizeof(QChar);
            if (countedURLs)
                countedURLs->insert(url.constData());
        }
    }
    std::lock_guard cacheLock(m_unitCacheMutex);
    for (const auto& [pattern, weights] : m_unitCache)
        bytes += weights->bytes();
    for (const auto& [pattern, weights] : m_characterUnitCache)
        bytes += weights->bytes();
    for (const auto& [pattern, weights] : m_pairUnitCache)
        bytes += weights->bytes();
    for (const auto& [phrase, counts] : m_phraseCache)
        bytes += counts->bytes();
    if (m_lastAnswer)
        bytes += m_lastAnswer->matched.capacity() * sizeof(std::uint64_t);
    return bytes;
}
