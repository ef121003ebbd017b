#pragma once

#include "search/TermSegmenter.h"

#include <QString>
#include <QStringView>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// The distinct terms of one or more indexes, each with a dense id in the order the terms were
// first seen. Indexes that fold and cut their texts alike share one vocabulary, so that a query
// finds the terms it asks for once for all of them.
//
// Besides exact look-up it finds the terms that contain a piece of text, which is what wildcard
// and substring queries need. Every term is listed under each of its trigrams (three UTF-16
// units in a row), so a piece of three or more units is looked for only in the terms that hold
// its rarest trigrams. A piece of one or two units is looked for in one pass over all terms,
// which live in one buffer separated by a NUL, several places compared at once, going on with
// the next term after a hit. Terms never contain NUL (it separates terms in every text
// we index), so a match of a piece without NUL never runs from one term into the next.
// The terms that start or end with a piece are a range of the terms sorted by their units, or by
// their units read backwards: the pieces that a separator leaves at either end of a word
// (`int8_t`, `std::`) are often a character or two, too short for trigrams.
//
// The trigram lists and the sorted orders cost about as much as the terms themselves. A small
// vocabulary (the texts of a few thousand snippets) keeps neither: one pass over its buffer,
// several places compared at once, finds a piece of any length, and a term's start and end are
// right after and right before a NUL, in a fraction of a millisecond. Once its buffer reaches
// `listedFrom` units it builds them, and from then on keeps them as it grows.
//
// Terms are never removed; indexes that drop documents keep their terms until they are rebuilt.
// A vocabulary made shared may be used from several threads at once; terms are then handed out
// only inside calls (by callbacks), never as views that a concurrent addition could move.
//
// The terms of texts folded with case are, but for their case, mostly the terms of the same texts
// folded without it. A vocabulary made over such a caseless vocabulary (its base) keeps a pure
// ASCII term as the base's term of its lower-case units and the places of its upper-case letters
// (the ASCII units fold to their lower case alone and one for one, so the two always line up),
// and only its other terms, those with units beyond ASCII, on their own. Its look-ups fold the
// piece the same way, ask the base, and test the variants of the base's answers on their own units,
// so they answer as a vocabulary holding the terms themselves would, with the same ids. Its ASCII
// terms are added to the base (a caseless index of the same texts adds them anyway); it is as
// shared as its base, and never holds the base's lock while it waits for its own.
class TermVocabulary {
public:
    using TermID = std::uint32_t;

    // The size of buffer (in UTF-16 units) from which a vocabulary keeps its trigram lists and
    // sorted orders. A pass over a buffer of this size takes a fraction of a millisecond, and a
    // library of some ten thousand snippets of code stays below it; a vocabulary several times
    // larger would make every query markedly slower for lists worth a few per cent of its index.
    static constexpr std::size_t kListedFrom = std::size_t(1) << 20;

    explicit TermVocabulary(bool shared = false, std::size_t listedFrom = kListedFrom);
    explicit TermVocabulary(std::shared_ptr<TermVocabulary> base);
    TermVocabulary(const TermVocabulary&) = delete;
    TermVocabulary& operator=(const TermVocabulary&) = delete;

    // The id of the term, adding it when new. The term must not be empty or contain NUL.
    TermID intern(QStringView term);
    // The ids of the terms of a folded text, in text order, adding new ones.
    std::vector<TermID> internTerms(QStringView foldedText, const TermSegmenter& segmenter);
    std::optional<TermID> find(QStringView term) const;

    std::size_t size() const;
    // A copy of a term.
    QString termString(TermID id) const;

    // Appends to `out`, in ascending order and each once, the ids of the terms that contain
    // `piece` and that `accept` (when given) takes; `accept` sees the term and whether it is
    // pure ASCII. An empty piece is contained in every term.
    using Acceptor = std::function<bool(QStringView term, bool ascii)>;
    void termsContaining(QStringView piece, std::vector<TermID>& out, const Acceptor& accept = nullptr) const;
    // Keeps the ids whose terms `accept` takes, in order.
    void keepTerms(std::vector<TermID>& ids, const Acceptor& accept) const;
    // Calls f(id, term, ascii) for each of the ids, in order, reading the vocabulary once for
    // them all; ids it does not hold are skipped.
    void forEachTerm(const std::vector<TermID>& ids,
                     const std::function<void(TermID, QStringView, bool)>& f) const;
    // Appends the ids of the terms that start (or end) with the piece, which must not be empty,
    // in no particular order.
    void termsStartingWith(QStringView piece, std::vector<TermID>& out) const;
    void termsEndingWith(QStringView piece, std::vector<TermID>& out) const;
    // One of the three above, as asked.
    enum class Match { Containing, StartingWith, EndingWith };
    void termsMatching(Match match, QStringView piece, std::vector<TermID>& out) const;
    // Brings every term into the sorted orders at once. New terms join them in batches as they
    // come; a vocabulary that stops growing for a while (after a rebuild) calls this so that its
    // last batch is not checked term by term.
    void sortTerms();
    // Gives back the room the lists grew with: a vocabulary that stops growing (after a rebuild)
    // keeps what it holds, not what it might have held.
    void squeeze();

    // Bytes held, for memory figures.
    std::size_t memoryUsage() const;

private:
    // Term ids in ascending order, delta-coded as variable-length integers: term ids grow as
    // terms are added, so a new id is appended at the end.
    struct TrigramPosting {
        std::vector<std::uint8_t> bytes;
        TermID last = 0;
        std::uint32_t count = 0;
        void append(TermID id);
        template <class F> void forEach(F&& f) const;
    };
    // A trigram's ids: those packed by the last squeeze(), then those added since.
    struct TrigramIds {
        std::uint64_t key = 0;
        const std::uint8_t* packed = nullptr;
        std::uint32_t packedCount = 0;
        const TrigramPosting* added = nullptr;
        std::uint32_t count() const { return packedCount + (added ? added->count : 0); }
        template <class F> void forEach(F&& f) const;
    };
    std::optional<TrigramIds> trigramIds(std::uint64_t key) const;
    // Moves the trigrams' growing lists into the packed ones.
    void packTrigrams();
    static std::uint64_t trigramKey(const QChar* units) {
        return std::uint64_t(units[0].unicode()) | std::uint64_t(units[1].unicode()) << 16 |
               std::uint64_t(units[2].unicode()) << 32;
    }

    // The same without taking the lock.
    TermID internUnlocked(QStringView term);
    std::optional<TermID> findUnlocked(QStringView term) const;
    QStringView term(TermID id) const;
    std::size_t termLength(TermID id) const;
    std::size_t hashOf(QStringView term) const;
    // Builds the table anew with this many slots.
    void rehash(std::size_t slotCount);
    // The first slot to probe for a hash: its low 32 bits scaled to the slot count, so that the
    // table may have any size (one fitted to its terms wastes less than a power of two).
    static std::size_t slotOf(std::size_t hash, std::size_t slotCount) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash)) * slotCount) >> 32);
    }
    // termsContaining() by one pass over the whole buffer: for a piece of one unit (or of two
    // holding a NUL), and for any piece while the vocabulary keeps no trigram lists.
    void scanContaining(QStringView piece, std::vector<TermID>& out, const Acceptor& accept) const;
    // termsContaining() for a piece of two units (neither a NUL) from the trigram lists.
    void pairContaining(QStringView pair, std::vector<TermID>& out, const Acceptor& accept) const;
    // Calls hit(place) for the places of the buffer from `from` on that hold the units wanted,
    // in ascending order; it returns the place to go on from.
    template <class F> void scanBuffer(const char16_t* wanted, std::size_t length, std::size_t from, F&& hit) const;
    // The ids of the terms that start (or end) with the piece, by one pass over the buffer, in
    // ascending order.
    void scanEnds(QStringView piece, bool starting, std::vector<TermID>& out) const;
    // The same, checking the terms from `from` on one by one.
    void checkEnds(TermID from, QStringView piece, bool starting, std::vector<TermID>& out) const;
    // Lists every term under its trigrams and in the sorted orders; from then on new terms are
    // listed as they come.
    void listTerms();
    void addTrigrams(TermID id, QStringView term);
    std::size_t trigramMemory() const;
    void sortTermsUnlocked();

    class Lock;
    class SharedLock;

    // --- A vocabulary over a base (see above) ---
    // A term's base term and the places of its upper-case units: bit k of `caseBits` for unit k
    // when none is past unit 30, else kLongCase | where the words of its places start in
    // m_longCases (one bit per unit, 32 units a word). A term kept on its own has kOwnTerm for
    // base and its id in m_own for `caseBits`. The first variant of a base term has
    // kMoreVariants in `base` when it has others.
    struct Variant {
        TermID base;
        std::uint32_t caseBits;
    };
    static constexpr TermID kOwnTerm = 0xFFFFFFFFu;
    static constexpr TermID kMoreVariants = 0x80000000u;
    static constexpr std::uint32_t kLongCase = 0x80000000u;
    // A pure ASCII term's lower-case units and the places of its upper-case ones, in the form of
    // Variant::caseBits (the long form's words in `longCase`); false for any other term.
    static bool foldAscii(QStringView term, QString& lower, std::uint32_t& caseBits,
                          std::vector<std::uint32_t>& longCase);
    bool sameCase(const Variant& variant, std::uint32_t caseBits, const std::vector<std::uint32_t>& longCase) const;
    // The id of the variant of the base term, adding it when new; the lock held.
    TermID internVariant(TermID base, std::uint32_t caseBits, const std::vector<std::uint32_t>& longCase);
    TermID internOwn(QStringView term);
    // Calls f(id) for each variant of the base term until it returns true.
    template <class F> void forEachVariantOf(TermID base, F&& f) const;
    static std::size_t moreVariantsHash(TermID base) {
        return std::size_t((std::uint64_t(base) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    void placeMoreVariant(TermID id);
    void rehashMoreVariants(std::size_t places);
    std::optional<TermID> findVariantUnlocked(QStringView term) const;
    // The units of a term; `baseTerm` those of its base term, read under the base's lock.
    QStringView variantTerm(const Variant& variant, QStringView baseTerm, QString& scratch) const;
    // The units of a term, and whether it is pure ASCII; the base's lock held.
    QStringView unitsOf(TermID id, QString& scratch, bool& ascii) const;
    // Appends the ids of the terms that match the piece so, in no particular order.
    void variantsMatching(QStringView piece, Match match, std::vector<TermID>& out) const;
    std::size_t variantMemory() const;

    std::shared_ptr<TermVocabulary> m_base;
    std::vector<Variant> m_variants;
    std::vector<std::uint32_t> m_longCases;
    // Per base term its first variant: id + 1, 0 for none. Most base terms have one variant (most
    // words are written in one case), so the others are filed apart, by their base term: open
    // addressing with linear probing over their ids + 1 (0 for a free place), a power of two of
    // places at most three quarters full.
    std::vector<std::uint32_t> m_firstVariant;
    std::vector<std::uint32_t> m_moreVariants;
    std::size_t m_moreVariantCount = 0;
    // The terms that are no variant of a base term, and their ids here.
    std::unique_ptr<TermVocabulary> m_own;
    std::vector<TermID> m_ownIds;

    const bool m_shared;
    const std::size_t m_listedFrom;
    // Whether the trigram lists and sorted orders are kept (see listedFrom).
    bool m_listed;
    mutable std::shared_mutex m_mutex;
    // Every term followed by a NUL.
    QString m_buffer;
    std::vector<std::uint32_t> m_offsets;
    std::vector<bool> m_ascii;
    // Open addressing with linear probing: term id + 1, 0 for an empty slot.
    std::vector<std::uint32_t> m_table;
    // The lists of trigrams as of the last squeeze(), one after another in one buffer (a map
    // entry and a vector for each of some hundred thousand trigrams cost more than their ids):
    // keys ascending, where each list starts and how many ids it holds. Terms added since are
    // listed in m_trigrams.
    std::vector<std::uint64_t> m_packedKeys;
    std::vector<std::uint32_t> m_packedStarts;
    std::vector<std::uint32_t> m_packedCounts;
    std::vector<std::uint8_t> m_packedBytes;
    std::unordered_map<std::uint64_t, TrigramPosting> m_trigrams;
    // The ids below m_sortedCount, ordered by their terms' units, and by those units read from
    // the end. Later ids wait for the next batch (see sortTerms()).
    std::vector<TermID> m_byTerm;
    std::vector<TermID> m_byReversedTerm;
    TermID m_sortedCount = 0;
};

// The terms found for the pieces of one search, kept while the search runs so that the filter
// and the ranking, which ask a shared vocabulary for the same pieces, look each up once. They may
// ask from two threads at once: the second to ask for a piece waits for the first's answer, a
// little: a thread left waiting for a processor half-way would hold the other up, so after that
// the second looks the piece up too, and the first answer found is kept.
class TermMatchMemo {
public:
    using Kind = TermVocabulary::Match;

    // In ascending order.
    const std::vector<TermVocabulary::TermID>& termsContaining(const TermVocabulary& vocabulary,
                                                               const QString& piece) {
        return terms(vocabulary, Kind::Containing, piece);
    }
    // The terms that contain, start with or end with the piece; in ascending order for Containing,
    // else in no particular order.
    const std::vector<TermVocabulary::TermID>& terms(const TermVocabulary& vocabulary, Kind kind,
                                                     const QString& piece);

private:
    struct Entry {
        const TermVocabulary* vocabulary;
        Kind kind;
        QString piece;
        std::vector<TermVocabulary::TermID> terms;
        bool ready = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Entry> m_entries; // stable: answers stay valid while the memo lives
};
