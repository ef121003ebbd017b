#pragma once

#include "search/CodedText.h"
#include "search/NumberTable.h"
#include "search/PostingBytes.h"
#include "search/TermSegmenter.h"
#include "search/TermVocabulary.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <vector>

// An in-memory inverted index of text documents with relevance ranking: the engine's full-text
// index. Documents are identified by a URL string and numbered with document ids.
//
// Text analysis: a document is folded without case and diacritics and cut into terms (see
// TermSegmenter); terms shorter than the minimum length, stop words and terms beyond the maximum
// per document are not indexed. With proximity indexing the order of the terms is kept, which
// phrase queries need.
//
// Query syntax: terms separated by white space must all match; `*` is a wildcard for any run of
// characters inside a term (`*data*` matches metadata, `data*` database); text in double
// quotation marks is a phrase whose terms must follow one another (an unclosed quotation runs to
// the end). A bare word that the analysis cuts into several terms (`std::vector`) is a phrase as
// well. Nothing else is an operator. Scores are never negative and larger is more relevant.
//
// Changes (adding, replacing and removing documents) become searchable at flush(). One thread
// may search while another changes the index.
class InvertedIndex {
public:
    using DocumentID = std::int64_t;

    enum class IndexType { Inverted };

    struct AnalysisProperties {
        std::int64_t minimumTermLength = 1;
        QSet<QString> stopWords;
        bool proximityIndexing = true;
        // 0: no limit.
        std::int64_t maximumTermsPerDocument = 0;
        // Characters that count as part of a term besides letters, digits and the like.
        QString termCharacters;
        // Accepted for completeness; the analysis does not distinguish start and end characters.
        QString startTermCharacters;
        QString endTermCharacters;
    };

    struct Match {
        DocumentID documentID = 0;
        float score = 0;
    };

    // Indexes that fold without case and diacritics and cut terms alike may share a vocabulary;
    // without one the index makes its own.
    InvertedIndex(const QString& name, IndexType type, const AnalysisProperties& properties,
                  std::shared_ptr<TermVocabulary> vocabulary = nullptr);
    ~InvertedIndex();
    InvertedIndex(const InvertedIndex&) = delete;
    InvertedIndex& operator=(const InvertedIndex&) = delete;

    QString name() const { return m_name; }
    IndexType type() const { return m_type; }
    const AnalysisProperties& analysisProperties() const { return m_properties; }
    const std::shared_ptr<TermVocabulary>& vocabulary() const { return m_vocabulary; }
    // Whether the analysis keeps every term of the text as the segmenter cuts it (minimum length
    // 1, no stop words, no limit, no extra term characters), so that terms cut elsewhere with
    // the same vocabulary can be added as they are.
    bool keepsEveryTerm() const;

    // Adds the document; with `replacing`, a document of the same URL is replaced (and keeps its
    // id), otherwise the call answers false and changes nothing when one exists. Pending until
    // flush().
    bool addDocument(const QString& url, const QString& text, bool replacing = true);
    // The same for a text already folded and cut into terms of the vocabulary, in text order
    // (only when keepsEveryTerm()).
    bool addDocumentTerms(const QString& url, const std::vector<TermVocabulary::TermID>& terms,
                          bool replacing = true);
    // The same for a text coded by a keyword filter's table that shares the vocabulary and cuts
    // alike (only when keepsEveryTerm()): the index holds the same block.
    bool addCodedDocument(const QString& url, CodedText coded, bool replacing = true);
    // Adds the text as a filter coded it when that is with terms of this index's vocabulary and
    // the index keeps every term (a filter and the ranking indexes are rebuilt together, but a
    // change may fall between the installing of each); else analyses the text.
    bool addDocument(const QString& url, const QString& text, const CodedText& coded,
                     const std::shared_ptr<TermVocabulary>& codedVocabulary, bool replacing = true);
    // Removes the document of that URL (pending until flush()). False when there is none.
    bool removeDocument(const QString& url);
    // Makes every pending change searchable.
    void flush();
    // Renumbers the documents densely, dropping the ids of removed ones.
    void compact();

    // The highest id handed out so far (0 for none); ids of removed documents count until
    // compact().
    DocumentID maximumDocumentID() const;
    // Changes whenever documents are renumbered (compact()); until then a document keeps its id
    // and URL, so what a caller learnt about an id stays true.
    std::uint64_t numbering() const;
    std::int64_t documentCount() const;
    // The URL of a document, or a null string.
    QString documentURL(DocumentID id) const;
    QList<QString> documentURLs(const std::vector<DocumentID>& ids) const;

    // At most `maximumCount` matches, the best first. When the time limit passes before the
    // search is done, nothing counts as found.
    // The memo, when given, keeps vocabulary look-ups for other indexes of the same search.
    std::vector<Match> findMatches(const QString& query, std::size_t maximumCount,
                                   std::chrono::milliseconds timeLimit, TermMatchMemo* memo = nullptr) const;

    // Works out the weights of the one-character words made of `characters` (`*a*`, as typing a
    // first key asks for) and keeps them, as a search for each would. They are kept until the
    // postings change.
    void weighCharacters(QStringView characters) const;

    // Forgets what searches kept for the next ones (weights, phrase counts, the last answer), as
    // after a change of the postings: for measuring first searches.
    void forgetSearches() const;

    // Bytes held, for memory figures (the vocabulary not included: it may be shared). Indexes
    // given the same URL strings share those they keep whole: with `countedURLs`, a URL whose
    // characters are listed there counts nothing, and one counted is listed.
    std::size_t memoryUsage(QSet<const void*>* countedURLs = nullptr) const;

private:
    struct Posting {
        std::uint32_t document; // document id - 1
        std::uint32_t frequency;
    };
    // Postings in one block, ascending by document, each as two variable-length integers (seven
    // bits a byte): the difference to the document before it, and its frequency. In a snippet
    // library most frequencies are small and a common term's documents lie close together, so a
    // posting takes two or three bytes instead of eight. A handle on a block (a small header and
    // the bytes) that the PostingList owning it stores in one word; operations that grow the
    // block may move it, so the owner takes header() back after them. Postings are read in
    // order only.
    class PostingBlock {
    public:
        struct Header {
            std::uint32_t size;     // postings
            std::uint32_t bytes;    // in use
            std::uint32_t capacity; // bytes
            std::uint32_t last;     // the last posting's document
        };

        explicit PostingBlock(Header* block = nullptr) : m_block(block) {}
        Header* header() const { return m_block; }
        void release() {
            std::free(m_block);
            m_block = nullptr;
        }

        std::size_t size() const { return m_block ? m_block->size : 0; }
        bool empty() const { return size() == 0; }
        // The first posting (the block must not be empty).
        Posting front() const;
        // Adds a posting of a document the block does not hold.
        void insert(const Posting& posting);
        // Takes out the posting of the document, if held.
        void erase(std::uint32_t document);
        // Makes room for `count` more postings of about the size new ones take.
        void reserve(std::size_t count);
        // Gives back the room beyond the postings.
        void shrink() {
            if (m_block && m_block->capacity > m_block->bytes)
                reallocate(m_block->bytes);
        }
        std::size_t heapBytes() const { return m_block ? sizeof(Header) + m_block->capacity : 0; }
        template <class F> void forEach(F&& f) const {
            if (!m_block)
                return;
            const std::uint8_t* at = bytes();
            std::uint32_t document = 0;
            for (std::uint32_t i = m_block->size; i > 0; --i) {
                // Most postings are a gap and a frequency of a byte each: both read at once.
                if (((at[0] | at[1]) & 0x80) == 0) {
                    document += at[0];
                    const std::uint32_t frequency = at[1];
                    at += 2;
                    f(Posting{document, frequency});
                    continue;
                }
                document += read(at);
                const std::uint32_t frequency = read(at);
                f(Posting{document, frequency});
            }
        }

    private:
        static std::uint32_t read(const std::uint8_t*& at) { return CodedBytes::read(at); }
        static std::uint32_t write(std::uint32_t value, std::uint8_t* out) {
            return CodedBytes::write(value, out);
        }
        std::uint8_t* bytes() const { return reinterpret_cast<std::uint8_t*>(m_block + 1); }
        // Puts `length` bytes in place of the `removed` bytes at `at`.
        void replace(std::uint32_t at, std::uint32_t removed, const std::uint8_t* with, std::uint32_t length);
        void reallocate(std::uint32_t capacity);

        Header* m_block = nullptr; // then the bytes
    };
    // The postings of one term, ascending by document, in one word: a large vocabulary has a list
    // for each of hundreds of thousands of terms, and most of them occur in one document. That
    // one posting lies in the word itself (the document in the high half, the frequency above a
    // set low bit), so that reading it touches no other memory; two postings or more (or one of
    // a frequency past 31 bits) lie in a block that the word points to (malloc's alignment
    // leaves the low bit clear). Zero: no postings.
    class PostingList {
    public:
        PostingList() = default;
        PostingList(const PostingList&) = delete;
        PostingList& operator=(const PostingList&) = delete;
        PostingList(PostingList&& other) noexcept : m_word(other.m_word) { other.m_word = 0; }
        PostingList& operator=(PostingList&& other) noexcept {
            std::swap(m_word, other.m_word);
            return *this;
        }
        ~PostingList() { block().release(); }

        std::size_t size() const {
            if (m_word & kOne)
                return 1;
            return m_word ? block().size() : 0;
        }
        void insert(const Posting& posting);
        void remove(std::uint32_t document);
        // Makes room for `count` more postings.
        void reserve(std::size_t count);
        // Gives back the room beyond the postings (and the block, for one posting or none).
        void shrink();
        std::size_t heapBytes() const { return block().heapBytes(); }
        // Where the postings lie apart from the word (none for one posting or none).
        const void* heap() const { return block().header(); }
        template <class F> void forEach(F&& f) const {
            if (m_word & kOne) {
                f(Posting{std::uint32_t(m_word >> 32), std::uint32_t(m_word) >> 1});
                return;
            }
            if (m_word)
                block().forEach(f);
        }

    private:
        static constexpr std::uint64_t kOne = 1;
        static constexpr std::uint32_t kInlineFrequencies = 0x80000000u; // frequencies below it lie inline
        PostingBlock block() const {
            return PostingBlock(m_word & kOne ? nullptr : reinterpret_cast<PostingBlock::Header*>(m_word));
        }
        void setBlock(const PostingBlock& block) {
            m_word = reinterpret_cast<std::uintptr_t>(block.header());
        }
        static bool fitsInline(const Posting& posting) { return posting.frequency < kInlineFrequencies; }
        void setInline(const Posting& posting) {
            m_word = std::uint64_t(posting.document) << 32 | std::uint64_t(posting.frequency) << 1 | kOne;
        }
        // The postings as a block (an inline one moved there) with room for `count` more.
        PostingBlock toBlock(std::size_t count);

        std::uint64_t m_word = 0;
    };
    static_assert(sizeof(std::uintptr_t) <= sizeof(std::uint64_t));
    // A document's URL, compactly: the engine's URLs are one fixed prefix and a snippet's UUID,
    // which as strings take some 130 bytes a document. The part up to the last
    // `/` is a number in a short list of prefixes; the rest, when it is a UUID of hex digits of
    // one case, is its 16 bytes (and the case), when it is at most 16 ASCII characters, those;
    // any other URL is kept whole in a list apart. Either way it reads back as it was given.
    struct URLKey {
        enum Form : std::uint8_t {
            Whole,     // bytes: the URL's index in m_otherURLs
            UpperUUID, // bytes: the UUID's
            LowerUUID,
            Short, // bytes: the characters, then zeros
        };
        std::uint8_t bytes[16];
        std::uint8_t prefix; // in m_urlPrefixes
        std::uint8_t form;
    };
    static_assert(sizeof(URLKey) == 18);
    // Prefixes past this many leave their URLs whole: they are looked for one by one.
    static constexpr std::size_t kURLPrefixes = 64;
    static constexpr std::uint8_t kUnlistedPrefix = 0xFF;
    struct PendingChange {
        QString url;
        std::optional<CodedText> terms; // none: remove
    };
    struct Unit;

    std::vector<TermVocabulary::TermID> analyze(const QString& text);
    // The compact key of a URL that has one (with kUnlistedPrefix for a prefix not listed yet).
    std::optional<URLKey> compactURLKey(const QString& url) const;
    // The same for a URL being added, whose prefix joins the list if there is room.
    std::optional<URLKey> compactURLKeyToAdd(const QString& url);
    std::size_t urlHash(std::uint32_t index) const;
    QString urlOf(std::uint32_t index) const;
    // What adding a document takes from its terms alone, worked out apart from the index (many
    // at once on other threads in a large flush).
    struct PreparedAdd;
    PreparedAdd prepareAdd(const CodedText& terms) const;
    void applyAdd(const QString& url, CodedText terms, PreparedAdd prepared);
    void applyRemove(const QString& url);
    // The changes of a large flush, in order: the additions of each chunk prepared on other
    // threads while the postings of the chunk before are written.
    void applyChanges(std::vector<PendingChange>& pending);
    // (`sorted`: the document's terms in ascending order, each as often as it occurs.)
    void indexDocument(std::uint32_t index, const std::vector<TermVocabulary::TermID>& sorted);
    // A flush of at least this many changes sizes the postings lists first.
    static constexpr std::size_t kBulkFlush = 256;
    void reservePostings(const std::vector<PendingChange>& pending);
    void unindexDocument(std::uint32_t index);
    // The terms a pattern takes; in ascending order when asked, else in any order.
    std::vector<TermVocabulary::TermID> termsMatching(const QString& pattern, TermMatchMemo* memo,
                                                      bool ascending) const;
    bool documentExists(const QString& url) const;
    std::optional<Unit> parseUnit(QStringView text) const;
    // The units of a query: white-space separated words, and quoted phrases.
    std::vector<Unit> parseQuery(const QString& query) const;
    // The work of one findMatches(), in named steps (see InvertedIndex.cpp).
    class Search;

    // The weight of each document that a one-pattern unit matches (the sum over the pattern's
    // terms), kept for the next searches: typing a query repeats its earlier words, and a common
    // word may match much of the index. Emptied whenever the postings change.
    // A weight is never zero. Listed by document (ascending) for a unit that few documents hold,
    // else a weight per document (zero for those without it), which then takes less room.
    struct UnitWeight {
        std::uint32_t document;
        float weight;
    };
    struct UnitWeightList {
        std::vector<UnitWeight> listed;
        std::vector<float> byDocument;
        std::size_t count = 0; // documents with a weight

        std::size_t size() const { return count; }
        std::size_t bytes() const {
            return listed.capacity() * sizeof(UnitWeight) + byDocument.capacity() * sizeof(float);
        }
        template <class F> void forEach(F&& f) const {
            for (const UnitWeight& entry : listed)
                f(entry.document, entry.weight);
            for (std::uint32_t d = 0; d < byDocument.size(); ++d) {
                if (byDocument[d] != 0.0f)
                    f(d, byDocument[d]);
            }
        }
    };
    using UnitWeights = std::shared_ptr<const UnitWeightList>;
    UnitWeights cachedUnitWeights(const QString& pattern) const;
    void cacheUnitWeights(const QString& pattern, UnitWeights weights) const;
    void forgetUnitWeights() const;
    // The units of the last search and the documents it matched (a bit each). A search each of
    // whose units narrows one of those (what typing on asks for: `*ab*` after `*a*`, `*ab_c*` after
    // `*ab_*`) can only match among them. Forgotten with the weights.
    struct LastAnswer;
    std::shared_ptr<const LastAnswer> lastAnswer() const;
    void keepLastAnswer(std::shared_ptr<const LastAnswer> answer) const;

    QString m_name;
    IndexType m_type;
    AnalysisProperties m_properties;
    TermSegmenter m_segmenter;
    TermSegmenter m_querySegmenter;

    mutable std::shared_mutex m_mutex;
    std::shared_ptr<TermVocabulary> m_vocabulary;
    std::vector<PostingList> m_postings; // by term id
    // Each document's terms in text order (distinct and sorted without proximity), and its URL.
    std::vector<CodedText> m_terms; // document id - 1: its terms in text order (shared with a filter)
    std::vector<URLKey> m_urls;     // document id - 1
    std::vector<QString> m_urlPrefixes;
    std::vector<QString> m_otherURLs;
    // The length of each document, and whether it is in the index, apart from the rest so that
    // scoring reads compact arrays.
    std::vector<std::uint32_t> m_lengths; // document id - 1
    // The first and the last term of each document (by document id - 1): a phrase that asks for a
    // term before or after its own is counted without reading every text that holds it.
    struct EdgeTerms {
        TermVocabulary::TermID first = 0;
        TermVocabulary::TermID last = 0;
    };
    std::vector<EdgeTerms> m_edgeTerms;
    // Of a document with many terms, which characters meet where one term follows another: the
    // last unit of a term with the first of the next, and its last two units with that first one,
    // each hashed to one bit. A phrase whose terms cannot meet in a document (`*py v*` where no
    // term ending in "py" is followed by one starting with "v") is not looked for in its terms.
    // Short documents have none: their terms are read at little cost.
    struct Neighbours {
        static constexpr std::size_t kWords = 16;
        std::uint64_t words[kWords] = {};
        // The bit of a term ending in `last` (after `beforeLast`, or alone: NUL) followed by one
        // starting with `after`.
        static std::uint32_t bit(QChar beforeLast, QChar last, QChar after);
        void insert(std::uint32_t bit) { words[bit >> 6] |= std::uint64_t(1) << (bit & 63); }
    };
    static constexpr std::uint32_t kNeighbourTerms = 24;
    // The documents' tables side by side, in the order they were made, so that checking many
    // candidates reads one region rather than blocks all over the heap.
    std::vector<Neighbours> m_neighbourTables;
    // Where each document's table is there, plus one (0: none, as for a short or removed document).
    std::vector<std::uint32_t> m_neighboursAt; // document id - 1
    const Neighbours* neighboursOfDocument(std::uint32_t index) const {
        const std::uint32_t at = m_neighboursAt[index];
        return at ? &m_neighbourTables[at - 1] : nullptr;
    }
    // The document's table becomes `table` (a replaced document's takes its place).
    void setNeighbours(std::uint32_t index, const Neighbours* table);
    // (The document's terms in text order, and in ascending order.)
    std::optional<Neighbours> neighboursOf(const std::vector<TermVocabulary::TermID>& sequence,
                                           const std::vector<TermVocabulary::TermID>& sorted) const;
    std::vector<std::uint8_t> m_alive; // document id - 1
    // The document of each URL (a removed one keeps its URL mapped until compact()).
    NumberTable m_indexByURL;
    std::optional<std::uint32_t> indexOfURL(const QString& url) const;
    void mapURL(std::uint32_t index);
    std::vector<PendingChange> m_pending;
    std::int64_t m_liveCount = 0;
    std::uint64_t m_numbering = 0;
    std::uint64_t m_totalLength = 0;

    static constexpr std::size_t kCachedUnits = 8;
    mutable std::mutex m_unitCacheMutex;
    mutable std::vector<std::pair<QString, UnitWeights>> m_unitCache; // most recent last
    // Units of one character (`*e*`, the first key typed) are few, match much of the index and
    // cost the most to answer: kept apart, so that other words do not push them out.
    static constexpr std::size_t kCachedCharacterUnits = 64;
    mutable std::vector<std::pair<QString, UnitWeights>> m_characterUnitCache; // most recent last
    // So are units of two units (`*in*`, what the second key typed asks for, and the short words
    // of code): each takes a large share of the postings, and common ones come back often.
    static constexpr std::size_t kCachedPairUnits = 32;
    mutable std::vector<std::pair<QString, UnitWeights>> m_pairUnitCache; // most recent last
    // How often a phrase occurs in each document that holds it, counted over every document:
    // what weighing it among any candidates needs. Counting a common phrase
    // reads the texts of thousands of documents, so the counts that took longest to make are kept
    // (until the postings change), a few and up to a size.
    struct PhraseCounts {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> byDocument;
        double milliseconds = 0; // what counting took
        std::size_t bytes() const { return byDocument.capacity() * sizeof(byDocument[0]); }
    };
    static constexpr std::size_t kCachedPhrases = 16;
    static constexpr std::size_t kCachedPhraseBytes = std::size_t(4) << 20;
    mutable std::vector<std::pair<QString, std::shared_ptr<const PhraseCounts>>> m_phraseCache;
    std::shared_ptr<const PhraseCounts> cachedPhraseCounts(const QString& key) const;
    void cachePhraseCounts(const QString& key, std::shared_ptr<const PhraseCounts> counts) const;
    // The cache a unit's weights go to, and how many units it keeps (the cache lock held).
    struct UnitCache {
        std::vector<std::pair<QString, UnitWeights>>& units;
        std::size_t capacity;
    };
    UnitCache unitCacheFor(const QString& pattern) const;
    mutable std::shared_ptr<const LastAnswer> m_lastAnswer;
};
