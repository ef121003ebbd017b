/*
 * Gives each distinct term a number and finds the terms that contain, start with or end with a
 * piece of text. A plain vocabulary keeps its terms in one NUL-separated buffer with a hash table
 * over it; once the buffer is long enough it adds trigram lists and two sorted orders, and until
 * then it scans the buffer. A vocabulary over a base stores an ASCII term as the id of its
 * lower-case form in the base plus the places of its upper case, and other terms in m_own.
 * TermMatchMemo keeps finished look-ups for reuse.
 */
#include "search/TermVocabulary.h"

#include <QHashFunctions>

#include <algorithm>
#include <chrono>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Ids marked a bit each, in ascending order: many ids (those holding a piece of a unit or two)
// are put in order faster so than sorted.
class IdMarks {
public:
    explicit IdMarks(std::size_t idCount) : m_words((idCount + 63) / 64, 0) {}
    // Id 70 is bit 6 of word 1. The id must be below the count given to the constructor; marking
    // one twice changes nothing, so the marks also remove duplicates.
    void mark(TermVocabulary::TermID id) { m_words[id / 64] |= std::uint64_t(1) << (id % 64); }
    template <class F> void forEach(F&& f) const {
        for (std::size_t w = 0; w < m_words.size(); ++w) {
            for (std::uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1)
                f(TermVocabulary::TermID(w * 64 + std::size_t(__builtin_ctzll(bits))));
        }
    }

private:
    std::vector<std::uint64_t> m_words;
};

// Whether `needle` occurs in `haystack`; for the short texts of terms a plain loop beats the
// general search, whose set-up costs more than the search itself.
bool containsUnits(QStringView haystack, QStringView needle) {
    const qsizetype n = haystack.size();
    const qsizetype m = needle.size();
    if (m > n)
        return false;
    const char16_t* h = haystack.utf16();
    const char16_t* p = needle.utf16();
    // The needle must hold at least one unit, as its first is read here; the callers deal with an
    // empty piece themselves.
    const char16_t first = p[0];
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (h[i] != first)
            continue;
        qsizetype k = 1;
        while (k < m && h[i + k] == p[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

// Orders terms by their UTF-16 units, forwards or read from the end.
bool lessForwards(QStringView a, QStringView b) {
    // A term that is the beginning of another sorts before it ("car" before "card"), so the terms
    // starting with a piece stand together from the piece's own place on.
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

// Compares from the last unit to the first, which puts terms with a common ending side by side:
// "ing", then "king", then "sing".
bool lessBackwards(QStringView a, QStringView b) {
    const auto ra = std::make_reverse_iterator(a.utf16() + a.size());
    const auto rb = std::make_reverse_iterator(b.utf16() + b.size());
    return std::lexicographical_compare(ra, std::make_reverse_iterator(a.utf16()), rb,
                                        std::make_reverse_iterator(b.utf16()));
}

// New terms join the sorted orders in batches of at least this many, and of at least an eighth of
// the terms sorted so far (so that building a large vocabulary merges a few dozen times).
constexpr std::size_t kSortBatch = 4096;

} // namespace

// Locks only a shared vocabulary.
class TermVocabulary::Lock {
public:
    // For an unshared vocabulary the pointer stays null and nothing is locked, so the caller must
    // keep other threads out.
    explicit Lock(const TermVocabulary& vocabulary)
        : m_mutex(vocabulary.m_shared ? &vocabulary.m_mutex : nullptr) {
        if (m_mutex)
            m_mutex->lock();
    }
    ~Lock() {
        if (m_mutex)
            m_mutex->unlock();
    }

private:
    std::shared_mutex* m_mutex;
};

// The reader's counterpart of Lock: several threads may hold it at once. A std::shared_mutex must
// not be locked again by the thread that holds it, so code running under either lock uses the
// Unlocked forms of the same vocabulary.
class TermVocabulary::SharedLock {
public:
    explicit SharedLock(const TermVocabulary& vocabulary)
        : m_mutex(vocabulary.m_shared ? &vocabulary.m_mutex : nullptr) {
        if (m_mutex)
            m_mutex->lock_shared();
    }
    ~SharedLock() {
        if (m_mutex)
            m_mutex->unlock_shared();
    }

private:
    std::shared_mutex* m_mutex;
};

// The buffer length from which trigram lists and sorted orders are kept is listedFrom; 0 means
// from the first term on. A table entry is a term's id plus one, so the zeros mean free places.
TermVocabulary::TermVocabulary(bool shared, std::size_t listedFrom)
    : m_shared(shared), m_listedFrom(listedFrom), m_listed(listedFrom == 0), m_table(64, 0) {}

// The base must not be null, since its m_shared is read here: a vocabulary over a shared base is
// locked just as the base is.
TermVocabulary::TermVocabulary(std::shared_ptr<TermVocabulary> base)
    : m_base(std::move(base)), m_own(std::make_unique<TermVocabulary>()), m_shared(m_base->m_shared),
      m_listedFrom(kListedFrom), m_listed(false) {}

// Splits an ASCII term into its lower-case form and the places of its upper case: "AbC" gives
// "abc" and bits 0 and 2, so caseBits is 5. On the first unit beyond ASCII it returns false and
// leaves the outputs half filled, so they must not be used then.
bool TermVocabulary::foldAscii(QStringView term, QString& lower, std::uint32_t& caseBits,
                               std::vector<std::uint32_t>& longCase) {
    const qsizetype size = term.size();
    const char16_t* in = term.utf16();
    lower.resize(size);
    char16_t* out = reinterpret_cast<char16_t*>(lower.data());
    caseBits = 0;
    bool longForm = false;
    for (qsizetype k = 0; k < size; ++k) {
        char16_t unit = in[k];
        if (unit >= 0x80)
            return false;
        if (unit >= u'A' && unit <= u'Z') {
            unit = char16_t(unit + 32);
            // Places 0 to 30 fit into caseBits. Only an upper-case unit at place 31 or later needs
            // the long form, however long the term is; the bits gathered so far become its first
            // word. A capital at place 35 is bit 3 of word 1.
            if (k >= 31 && !longForm) {
                longForm = true;
                longCase.assign(std::size_t(size + 31) / 32, 0);
                longCase[0] = caseBits;
            }
            if (longForm)
                longCase[std::size_t(k) / 32] |= 1u << (k % 32);
            else
                caseBits |= 1u << k;
        }
        out[k] = unit;
    }
    if (longForm)
        caseBits = kLongCase;
    return true;
}

// The form follows from where the upper case stands, so two equal terms are both short or both
// long, and a short one never needs comparing with a long one.
bool TermVocabulary::sameCase(const Variant& variant, std::uint32_t caseBits,
                              const std::vector<std::uint32_t>& longCase) const {
    if (!(caseBits & kLongCase))
        return variant.caseBits == caseBits;
    if (!(variant.caseBits & kLongCase))
        return false;
    // Variants of one base term are as long as it, so their places take as many words.
    return std::equal(longCase.begin(), longCase.end(), m_longCases.begin() + (variant.caseBits & ~kLongCase));
}

// Returns the id of this spelling of the base term, adding it if it is new. The caller holds the
// exclusive lock, because the arrays may grow and move.
TermVocabulary::TermID TermVocabulary::internVariant(TermID base, std::uint32_t caseBits,
                                                     const std::vector<std::uint32_t>& longCase) {
    std::optional<TermID> found;
    forEachVariantOf(base, [&](TermID id) {
        if (sameCase(m_variants[id], caseBits, longCase))
            found = id;
        return found.has_value();
    });
    if (found)
        return *found;
    const TermID id = TermID(m_variants.size());
    // A long form is stored as words in m_longCases, and caseBits then holds the flag and the
    // index of the first word.
    if (caseBits & kLongCase) {
        caseBits = kLongCase | std::uint32_t(m_longCases.size());
        m_longCases.insert(m_longCases.end(), longCase.begin(), longCase.end());
    }
    m_variants.push_back(Variant{base, caseBits});
    if (base >= m_firstVariant.size())
        m_firstVariant.resize(std::size_t(base) + 1, 0);
    // The first spelling of a base term is reached directly through the base id; later ones go
    // into a hash table, which base terms with a single spelling never enter.
    if (m_firstVariant[base] == 0) {
        m_firstVariant[base] = id + 1;
    } else {
        // Marks the first spelling so that forEachVariantOf knows it has to look into the table as
        // well.
        m_variants[m_firstVariant[base] - 1].base |= kMoreVariants;
        // At most three quarters of the places are taken: of 64 places, the 49th entry makes it
        // 128. Starting at 64 and doubling keeps the size a power of two, which the masks need,
        // and the free places end the probes.
        if ((m_moreVariantCount + 1) * 4 > m_moreVariants.size() * 3)
            rehashMoreVariants(std::max<std::size_t>(64, m_moreVariants.size() * 2));
        placeMoreVariant(id);
        ++m_moreVariantCount;
    }
    return id;
}

// Puts the id at the first free place from its base term's hash on. At least one place must be
// free or the loop would not end; the callers size the table beforehand.
void TermVocabulary::placeMoreVariant(TermID id) {
    const std::size_t mask = m_moreVariants.size() - 1;
    std::size_t at = moreVariantsHash(m_variants[id].base & ~kMoreVariants) & mask;
    while (m_moreVariants[at] != 0)
        at = (at + 1) & mask;
    m_moreVariants[at] = id + 1;
}

void TermVocabulary::rehashMoreVariants(std::size_t places) {
    std::vector<std::uint32_t> old(places, 0);
    // After the swap `old` holds the former entries and the member is empty, ready for
    // placeMoreVariant to fill.
    old.swap(m_moreVariants);
    for (const std::uint32_t entry : old) {
        if (entry != 0)
            placeMoreVariant(entry - 1);
    }
}

// Calls f for the spellings of a base term until f returns true. The first spelling comes first,
// the others in table order, so the ids are not in ascending order.
template <class F> void TermVocabulary::forEachVariantOf(TermID base, F&& f) const {
    if (base >= m_firstVariant.size() || m_firstVariant[base] == 0)
        return;
    const TermID first = m_firstVariant[base] - 1;
    if (f(first) || !(m_variants[first].base & kMoreVariants))
        return;
    const std::size_t mask = m_moreVariants.size() - 1;
    for (std::size_t at = moreVariantsHash(base) & mask; m_moreVariants[at] != 0; at = (at + 1) & mask) {
        const TermID id = m_moreVariants[at] - 1;
        // Base terms with neighbouring hashes share a run of entries, so the base is compared. It
        // can be compared unmasked, because only a first spelling carries kMoreVariants and first
        // spellings are not in the table.
        if (m_variants[id].base == base && f(id))
            return;
    }
}

// Ids in m_own are given out in order, so an id at the end of m_ownIds means the term is new. Its
// entry in m_variants carries kOwnTerm, with the id in m_own in place of the case bits.
TermVocabulary::TermID TermVocabulary::internOwn(QStringView term) {
    const TermID own = m_own->intern(term);
    if (own < m_ownIds.size())
        return m_ownIds[own];
    const TermID id = TermID(m_variants.size());
    m_variants.push_back(Variant{kOwnTerm, own});
    m_ownIds.push_back(id);
    return id;
}

// Looks a spelling up without adding anything. The base knowing the folded term is not enough: if
// only "Foo" was interned here, looking for "foo" finds the base term but no spelling with case
// bits 0, and gives nullopt.
std::optional<TermVocabulary::TermID> TermVocabulary::findVariantUnlocked(QStringView term) const {
    QString lower;
    std::uint32_t caseBits;
    std::vector<std::uint32_t> longCase;
    if (!foldAscii(term, lower, caseBits, longCase)) {
        const std::optional<TermID> own = m_own->find(term);
        return own ? std::optional(m_ownIds[*own]) : std::nullopt;
    }
    const std::optional<TermID> base = m_base->find(lower);
    if (!base)
        return std::nullopt;
    std::optional<TermID> found;
    forEachVariantOf(*base, [&](TermID id) {
        if (sameCase(m_variants[id], caseBits, longCase))
            found = id;
        return found.has_value();
    });
    return found;
}

// Rebuilds a spelling from its base term. The result is a view of the base term itself when there
// is no upper case, otherwise of `scratch`, so it lasts only until scratch is used again or the
// base's buffer changes.
QStringView TermVocabulary::variantTerm(const Variant& variant, QStringView baseTerm, QString& scratch) const {
    if (variant.caseBits == 0)
        return baseTerm;
    scratch.resize(baseTerm.size());
    char16_t* units = reinterpret_cast<char16_t*>(scratch.data());
    std::copy(baseTerm.utf16(), baseTerm.utf16() + baseTerm.size(), units);
    auto raise = [&](std::uint32_t bits, std::size_t from) {
        // Each set bit turns one unit into upper case: bits 0 and 2 over "abc" give "AbC". The
        // second word of a long form starts at unit 32, hence `from`.
        for (; bits != 0; bits &= bits - 1)
            units[from + std::size_t(__builtin_ctz(bits))] -= 32;
    };
    if (!(variant.caseBits & kLongCase)) {
        raise(variant.caseBits, 0);
    } else {
        const std::uint32_t* words = m_longCases.data() + (variant.caseBits & ~kLongCase);
        for (std::size_t w = 0; w * 32 < std::size_t(baseTerm.size()); ++w)
            raise(words[w], w * 32);
    }
    return scratch;
}

// The view may point into m_own, the base or `scratch`, so the caller must hold this vocabulary's
// lock and the base's for as long as it reads the term.
QStringView TermVocabulary::unitsOf(TermID id, QString& scratch, bool& ascii) const {
    const Variant& variant = m_variants[id];
    if (variant.base == kOwnTerm) {
        ascii = m_own->m_ascii[variant.caseBits];
        return m_own->term(variant.caseBits);
    }
    ascii = true;
    return variantTerm(variant, m_base->term(variant.base & ~kMoreVariants), scratch);
}

// Appends to `out`. Containing gives ascending ids; the other two do not, as they follow the order
// of the terms' text or of the base's matches.
void TermVocabulary::termsMatching(Match match, QStringView piece, std::vector<TermID>& out) const {
    switch (match) {
    case Match::Containing:
        termsContaining(piece, out);
        break;
    case Match::StartingWith:
        termsStartingWith(piece, out);
        break;
    case Match::EndingWith:
        termsEndingWith(piece, out);
        break;
    }
}

// Matches over a base: "Fo" is folded to "fo", the base answers with "foo", and of its spellings
// here "Foo" is taken while "FOO" is not. The ids are appended unsorted, and the caller holds this
// vocabulary's lock.
void TermVocabulary::variantsMatching(QStringView piece, Match match, std::vector<TermID>& out) const {
    std::vector<TermID> found;
    // Terms kept on their own are asked for even when the piece is ASCII, since a term with one
    // accented letter can still hold it. The ids found belong to m_own and are translated through
    // m_ownIds.
    m_own->termsMatching(match, piece, found);
    for (const TermID own : found)
        out.push_back(m_ownIds[own]);
    QString lower;
    std::uint32_t caseBits;
    std::vector<std::uint32_t> longCase;
    if (!foldAscii(piece, lower, caseBits, longCase))
        return; // a unit beyond ASCII: only terms kept on their own hold it
    // A term holds the piece only where its base term holds the folded piece.
    found.clear();
    m_base->termsMatching(match, lower, found);
    QString scratch;
    // Taken only now because termsMatching locks the base itself. Terms added to the base in
    // between do no harm, as existing ids keep their meaning.
    SharedLock baseLock(*m_base);
    for (const TermID base : found) {
        forEachVariantOf(base, [&](TermID id) {
            const Variant& variant = m_variants[id];
            // A term without upper case is its base term: it holds the piece where the base term
            // holds the folded piece, if the piece has no upper case either.
            if (variant.caseBits == 0) {
                if (caseBits == 0)
                    out.push_back(id);
                return false;
            }
            const QStringView term = variantTerm(variant, m_base->term(base), scratch);
            bool matches = false;
            switch (match) {
            case Match::Containing:
                matches = piece.isEmpty() || containsUnits(term, piece);
                break;
            case Match::StartingWith:
                matches = term.startsWith(piece);
                break;
            case Match::EndingWith:
                matches = term.endsWith(piece);
                break;
            }
            if (matches)
                out.push_back(id);
            // Returning false keeps the walk going, since several spellings of one base term can
            // match.
            return false;
        });
    }
}

// The base's memory is left out; it is held by a shared pointer and may serve other vocabularies
// too.
std::size_t TermVocabulary::variantMemory() const {
    return m_variants.capacity() * sizeof(Variant) +
           (m_longCases.capacity() + m_firstVariant.capacity() + m_moreVariants.capacity() + m_ownIds.capacity()) *
               sizeof(std::uint32_t) +
           m_own->memoryUsage();
}

std::size_t TermVocabulary::hashOf(QStringView term) const {
    // The seed must be the same in every call, as interning, finding and rehashing have to start a
    // term's probe at the same place.
    return qHash(term, 0x9e3779b9u);
}

// With the buffer "ab", NUL, "cde", NUL the offsets are 0 and 3: the first length is 3 - 0 - 1 =
// 2, the last 7 - 3 - 1 = 3.
std::size_t TermVocabulary::termLength(TermID id) const {
    const std::size_t end = id + 1 < m_offsets.size() ? m_offsets[id + 1] : std::size_t(m_buffer.size());
    return end - m_offsets[id] - 1; // minus the NUL
}

// A view into m_buffer, which interning may move: use it only under the lock, and only with an id
// below the number of terms.
QStringView TermVocabulary::term(TermID id) const {
    return QStringView(m_buffer).mid(m_offsets[id], qsizetype(termLength(id)));
}

std::size_t TermVocabulary::size() const {
    SharedLock lock(*this);
    // Over a base only the spellings interned here count, not the terms of the base.
    return m_base ? m_variants.size() : m_offsets.size();
}

// Returns a copy, which outlives the lock; an unknown id gives a null string.
QString TermVocabulary::termString(TermID id) const {
    SharedLock lock(*this);
    if (m_base) {
        if (id >= m_variants.size())
            return QString();
        QString scratch;
        bool ascii = false;
        SharedLock baseLock(*m_base);
        return unitsOf(id, scratch, ascii).toString();
    }
    return id < m_offsets.size() ? term(id).toString() : QString();
}

std::optional<TermVocabulary::TermID> TermVocabulary::find(QStringView term) const {
    SharedLock lock(*this);
    return m_base ? findVariantUnlocked(term) : findUnlocked(term);
}

std::optional<TermVocabulary::TermID> TermVocabulary::findUnlocked(QStringView term) const {
    const std::size_t slotCount = m_table.size();
    // Probes from the term's hash onwards and wraps at the end by comparison, not by a mask,
    // because rehash makes tables whose size is no power of two. The free places left by the load
    // limit end the loop.
    for (std::size_t i = slotOf(hashOf(term), slotCount);; i = i + 1 == slotCount ? 0 : i + 1) {
        const std::uint32_t entry = m_table[i];
        if (entry == 0)
            return std::nullopt;
        if (this->term(entry - 1) == term)
            return entry - 1;
    }
}

// Builds the table anew from the terms in the buffer; ids do not change. The terms are distinct,
// so a free place is all that has to be found, and slotCount must be greater than their number.
void TermVocabulary::rehash(std::size_t slotCount) {
    std::vector<std::uint32_t> table(slotCount, 0);
    for (TermID id = 0; id < m_offsets.size(); ++id) {
        std::size_t i = slotOf(hashOf(term(id)), slotCount);
        while (table[i] != 0)
            i = i + 1 == slotCount ? 0 : i + 1;
        table[i] = id + 1;
    }
    m_table.swap(table);
}

TermVocabulary::TermID TermVocabulary::intern(QStringView term) {
    // This lock comes before the base's, as in the other methods that need both; taking them the
    // other way round somewhere could make two threads wait for each other.
    Lock lock(*this);
    if (!m_base)
        return internUnlocked(term);
    QString lower;
    std::uint32_t caseBits;
    std::vector<std::uint32_t> longCase;
    if (!foldAscii(term, lower, caseBits, longCase))
        return internOwn(term);
    TermID base;
    {
        // Held just for the base term, so that other vocabularies over the same base wait as
        // little as possible; internVariant works on this vocabulary alone.
        Lock baseLock(*m_base);
        base = m_base->internUnlocked(lower);
    }
    return internVariant(base, caseBits, longCase);
}

// Returns one id per term in the order of the text, so a term that occurs twice is listed twice.
std::vector<TermVocabulary::TermID> TermVocabulary::internTerms(QStringView foldedText,
                                                                const TermSegmenter& segmenter) {
    std::vector<TermID> terms;
    Lock lock(*this);
    if (!m_base) {
        segmenter.forEachTerm(foldedText, [&](QStringView term) { terms.push_back(internUnlocked(term)); });
        return terms;
    }
    // The text's ASCII terms are folded first, so that the base is locked once for all of them.
    struct Folded {
        QStringView term;
        qsizetype lowerAt; // in `lowered`; -1 for a term kept on its own
        std::uint32_t caseBits;
    };
    std::vector<Folded> folded;
    // The folded terms run together: "Foo Bar" gives "foobar" with lowerAt 0 and 3. Positions are
    // kept instead of views, since appending may move the string.
    QString lowered;
    QString lower;
    std::uint32_t caseBits;
    std::vector<std::uint32_t> longCase;
    segmenter.forEachTerm(foldedText, [&](QStringView term) {
        if (foldAscii(term, lower, caseBits, longCase)) {
            folded.push_back(Folded{term, lowered.size(), caseBits});
            lowered.append(lower);
        } else {
            folded.push_back(Folded{term, -1, 0});
        }
    });
    // Terms kept on their own leave their place at kOwnTerm; it only fills the gap and is not used
    // as a base id.
    std::vector<TermID> bases(folded.size(), kOwnTerm);
    {
        Lock baseLock(*m_base);
        for (std::size_t k = 0; k < folded.size(); ++k) {
            if (folded[k].lowerAt >= 0)
                bases[k] = m_base->internUnlocked(QStringView(lowered).mid(folded[k].lowerAt, folded[k].term.size()));
        }
    }
    terms.reserve(folded.size());
    for (std::size_t k = 0; k < folded.size(); ++k) {
        const Folded& term = folded[k];
        if (term.lowerAt < 0) {
            terms.push_back(internOwn(term.term));
            continue;
        }
        if (term.caseBits & kLongCase) // the places of a long term's upper case are found again
            foldAscii(term.term, lower, caseBits, longCase);
        // For a short form longCase may still hold the words of another term; internVariant reads
        // it only where kLongCase is set.
        terms.push_back(internVariant(bases[k], term.caseBits, longCase));
    }
    return terms;
}

// Looks for the term and, if it is new, appends it and puts it into the free place where the probe
// ended. The caller holds the exclusive lock.
TermVocabulary::TermID TermVocabulary::internUnlocked(QStringView term) {
    const std::size_t slotCount = m_table.size();
    std::size_t i = slotOf(hashOf(term), slotCount);
    for (;; i = i + 1 == slotCount ? 0 : i + 1) {
        const std::uint32_t entry = m_table[i];
        if (entry == 0)
            break;
        if (this->term(entry - 1) == term)
            return entry - 1;
    }
    // Ids count up from 0 and terms are only ever appended, so offsets ascend with the ids. The
    // scans and the trigram lists rely on that.
    const TermID id = TermID(m_offsets.size());
    m_offsets.push_back(std::uint32_t(m_buffer.size()));
    m_buffer.append(term);
    m_buffer.append(QChar(0));
    bool ascii = true;
    for (const QChar c : term)
        ascii = ascii && c.unicode() < 0x80;
    m_ascii.push_back(ascii);
    // The place `i` belongs to the present table, so it is filled before a rehash can replace it;
    // the rehash in turn reads the new term from the buffer.
    m_table[i] = id + 1;
    // A growing table is kept at most 70% full so that probes stay short; it doubles when it
    // passes that, and squeeze() fits it to what it holds.
    if (m_offsets.size() * 10 > m_table.size() * 7)
        rehash(m_offsets.size() * 2);
    // Once listed, a new term gets its trigrams at once but joins the sorted orders in batches:
    // 4096 terms while up to 32768 are sorted, 10000 when 80000 are. Until then look-ups check it
    // separately.
    if (m_listed) {
        addTrigrams(id, term);
        if (m_offsets.size() - m_sortedCount >= std::max<std::size_t>(kSortBatch, m_sortedCount / 8))
            sortTermsUnlocked();
    } else if (std::size_t(m_buffer.size()) >= m_listedFrom) {
        // Covers every term so far, the new one included, so addTrigrams is not called for it
        // here.
        listTerms();
    }
    return id;
}

// Files the id under each run of three units in the term. A shorter term has none, so look-ups
// must find it in another way.
void TermVocabulary::addTrigrams(TermID id, QStringView term) {
    if (term.size() < 3)
        return;
    std::vector<std::uint64_t> keys;
    keys.reserve(std::size_t(term.size()) - 2);
    for (qsizetype k = 0; k + 3 <= term.size(); ++k)
        keys.push_back(trigramKey(term.data() + k));
    // "ababab" holds aba and bab twice each. Without removing the repeats the id would stand twice
    // in the same list.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::uint64_t key : keys)
        m_trigrams[key].append(id);
}

// Switches from scanning to lists, once. Going through the ids in ascending order gives each list
// the order its coding needs.
void TermVocabulary::listTerms() {
    m_listed = true;
    for (TermID id = 0; id < m_offsets.size(); ++id)
        addTrigrams(id, term(id));
    sortTermsUnlocked();
}

void TermVocabulary::sortTerms() {
    Lock lock(*this);
    if (m_base) {
        // Only the terms kept here are sorted; the base is left as it is.
        m_own->sortTerms();
        return;
    }
    // An unlisted vocabulary must keep its sorted orders empty: the look-ups by start and end then
    // scan all terms, and would report sorted ones twice.
    if (m_listed)
        sortTermsUnlocked();
}

// Gives back spare room without changing an id. The base is not touched.
void TermVocabulary::squeeze() {
    Lock lock(*this);
    if (m_base) {
        m_own->squeeze();
        m_variants.shrink_to_fit();
        m_longCases.shrink_to_fit();
        m_firstVariant.shrink_to_fit();
        // At most three quarters full, as it grows.
        std::size_t places = 64;
        // 100 entries need 400 <= places * 3, so 64 and 128 are passed over and 256 is taken.
        // Doubling keeps the power of two that the masks need.
        while (m_moreVariantCount * 4 > places * 3)
            places *= 2;
        if (places < m_moreVariants.size())
            rehashMoreVariants(places);
        m_ownIds.shrink_to_fit();
        return;
    }
    m_buffer.squeeze();
    // About 60% full: between a doubling's 35% and the 70% it may grow to, so a vocabulary
    // that stops growing does not keep the room of the next doubling.
    if (const std::size_t fitted = std::max<std::size_t>(64, m_offsets.size() * 5 / 3 + 1); fitted < m_table.size())
        rehash(fitted);
    m_offsets.shrink_to_fit();
    m_ascii.shrink_to_fit();
    m_byTerm.shrink_to_fit();
    m_byReversedTerm.shrink_to_fit();
    packTrigrams();
}

// Merges the lists in the map into the packed arrays, with keys ascending and the ids of all lists
// in one run of bytes. New arrays are filled first, because `list` still points into the old ones
// and the map.
void TermVocabulary::packTrigrams() {
    if (m_trigrams.empty())
        return;
    std::vector<std::uint64_t> addedKeys;
    addedKeys.reserve(m_trigrams.size());
    for (const auto& [key, posting] : m_trigrams)
        addedKeys.push_back(key);
    // The map has no order, while the merge below and the binary search in trigramIds need
    // ascending keys.
    std::sort(addedKeys.begin(), addedKeys.end());
    const std::size_t packedCount = m_packedKeys.size();
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint8_t> bytes;
    keys.reserve(packedCount + addedKeys.size());
    starts.reserve(packedCount + addedKeys.size() + 1);
    counts.reserve(packedCount + addedKeys.size());
    std::vector<TermID> ids;
    std::size_t p = 0;
    std::size_t a = 0;
    while (p < packedCount || a < addedKeys.size()) {
        // A key in both sources makes both flags true, and its two lists become one; otherwise the
        // smaller key goes first.
        const bool fromPacked = p < packedCount && (a == addedKeys.size() || m_packedKeys[p] <= addedKeys[a]);
        const bool fromAdded = a < addedKeys.size() && (p == packedCount || addedKeys[a] <= m_packedKeys[p]);
        TrigramIds list;
        list.key = fromPacked ? m_packedKeys[p] : addedKeys[a];
        if (fromPacked) {
            list.packed = m_packedBytes.data() + m_packedStarts[p];
            list.packedCount = m_packedCounts[p];
            ++p;
        }
        if (fromAdded)
            list.added = &m_trigrams.find(addedKeys[a++])->second;
        ids.clear();
        list.forEach([&](TermID id) { ids.push_back(id); });
        keys.push_back(list.key);
        starts.push_back(std::uint32_t(bytes.size()));
        counts.push_back(std::uint32_t(ids.size()));
        // Each list starts again from 0, so it can be read without the ones before it.
        TermID last = 0;
        for (const TermID id : ids) {
            // Ids are stored as differences, seven bits a byte with the low bits first and the top
            // bit meaning that more follows: 300 becomes 0xAC, 0x02.
            std::uint32_t delta = id - last;
            while (delta >= 0x80) {
                bytes.push_back(std::uint8_t(delta | 0x80));
                delta >>= 7;
            }
            bytes.push_back(std::uint8_t(delta));
            last = id;
        }
    }
    starts.push_back(std::uint32_t(bytes.size()));
    bytes.shrink_to_fit();
    m_packedKeys.swap(keys);
    m_packedStarts.swap(starts);
    m_packedCounts.swap(counts);
    m_packedBytes.swap(bytes);
    // Swapping with a new map also frees the buckets, which clear() may keep.
    std::unordered_map<std::uint64_t, TrigramPosting>().swap(m_trigrams);
}

// Brings together the packed and the later part of a trigram's list, or gives nullopt if no term
// holds it. The result only points at the data, so it must not outlive the caller's lock.
std::optional<TermVocabulary::TrigramIds> TermVocabulary::trigramIds(std::uint64_t key) const {
    TrigramIds ids;
    ids.key = key;
    const auto at = std::lower_bound(m_packedKeys.begin(), m_packedKeys.end(), key);
    if (at != m_packedKeys.end() && *at == key) {
        const std::size_t index = std::size_t(at - m_packedKeys.begin());
        ids.packed = m_packedBytes.data() + m_packedStarts[index];
        ids.packedCount = m_packedCounts[index];
    }
    if (!m_trigrams.empty()) {
        if (const auto it = m_trigrams.find(key); it != m_trigrams.end())
            ids.added = &it->second;
    }
    if (ids.count() == 0)
        return std::nullopt;
    return ids;
}

template <class F> void TermVocabulary::TrigramIds::forEach(F&& f) const {
    // Both parts are coded alike, each from its own start; the ids added since the packing are
    // higher than every packed one.
    TermID id = 0;
    const std::uint8_t* at = packed;
    for (std::uint32_t n = 0; n < packedCount; ++n) {
        std::uint32_t delta = 0;
        int shift = 0;
        std::uint8_t byte;
        do {
            // Reverses the coding: 0xAC, 0x02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
            byte = *at++;
            delta |= std::uint32_t(byte & 0x7f) << shift;
            shift += 7;
        } while (byte & 0x80);
        id += delta;
        f(id);
    }
    if (added)
        added->forEach(f);
}

void TermVocabulary::sortTermsUnlocked() {
    const TermID count = TermID(m_offsets.size());
    if (m_sortedCount == count)
        return;
    // Sorts only the ids added since the last time and merges them into the part already in order,
    // which costs far less than sorting everything again.
    auto merge = [&](std::vector<TermID>& order, auto less) {
        const std::size_t sorted = order.size();
        for (TermID id = m_sortedCount; id < count; ++id)
            order.push_back(id);
        auto byTerm = [&](TermID a, TermID b) { return less(term(a), term(b)); };
        std::sort(order.begin() + std::ptrdiff_t(sorted), order.end(), byTerm);
        std::inplace_merge(order.begin(), order.begin() + std::ptrdiff_t(sorted), order.end(), byTerm);
    };
    merge(m_byTerm, lessForwards);
    merge(m_byReversedTerm, lessBackwards);
    // Set after both merges, since both take their new ids from the old count.
    m_sortedCount = count;
}

void TermVocabulary::termsStartingWith(QStringView piece, std::vector<TermID>& out) const {
    SharedLock lock(*this);
    if (m_base) {
        variantsMatching(piece, Match::StartingWith, out);
        return;
    }
    // Terms that start with the piece follow it directly in the sorted order, and end where the
    // first that does not stands (found as the start is: a short piece starts thousands).
    const auto at = std::lower_bound(m_byTerm.begin(), m_byTerm.end(), piece,
                                     [&](TermID id, QStringView p) { return lessForwards(term(id), p); });
    // For "car" the range holds "car", "card" and "care" and ends before "cat".
    const auto last =
        std::partition_point(at, m_byTerm.end(), [&](TermID id) { return term(id).startsWith(piece); });
    out.insert(out.end(), at, last);
    // The sorted range lacks the terms from m_sortedCount on, so those are checked one by one. An
    // unlisted vocabulary has nothing sorted, and the whole buffer is scanned.
    if (m_listed)
        checkEnds(m_sortedCount, piece, true, out);
    else
        scanEnds(piece, true, out);
}

void TermVocabulary::termsEndingWith(QStringView piece, std::vector<TermID>& out) const {
    SharedLock lock(*this);
    if (m_base) {
        variantsMatching(piece, Match::EndingWith, out);
        return;
    }
    // The same search in the order read from the end, where terms with the same ending are
    // neighbours.
    const auto at = std::lower_bound(m_byReversedTerm.begin(), m_byReversedTerm.end(), piece,
                                     [&](TermID id, QStringView p) { return lessBackwards(term(id), p); });
    const auto last =
        std::partition_point(at, m_byReversedTerm.end(), [&](TermID id) { return term(id).endsWith(piece); });
    out.insert(out.end(), at, last);
    if (m_listed)
        checkEnds(m_sortedCount, piece, false, out);
    else
        scanEnds(piece, false, out);
}

// Compares the piece with one end of each term from the id `from` on, reading the buffer directly.
void TermVocabulary::checkEnds(TermID from, QStringView piece, bool starting, std::vector<TermID>& out) const {
    const char16_t* const units = reinterpret_cast<const char16_t*>(m_buffer.utf16());
    const char16_t* const wanted = piece.utf16();
    const std::size_t length = std::size_t(piece.size());
    const std::size_t termCount = m_offsets.size();
    for (TermID id = from; id < termCount; ++id) {
        const std::size_t start = m_offsets[id];
        const std::size_t end = (id + 1 < termCount ? m_offsets[id + 1] : std::size_t(m_buffer.size())) - 1;
        if (end - start < length)
            continue;
        // For the term "card" at 0 and the piece "rd", the end is 4 and the comparison starts at 4
        // - 2 = 2.
        const char16_t* at = starting ? units + start : units + end - length;
        if (at[0] == wanted[0] && std::equal(at + 1, at + length, wanted + 1))
            out.push_back(id);
    }
}

// Appends to a list in the byte coding that packTrigrams uses, starting with the first id itself:
// ids 5 and 300 are stored as 5 and 295. Ids must come in ascending order, as a difference cannot
// be negative.
void TermVocabulary::TrigramPosting::append(TermID id) {
    std::uint32_t delta = count == 0 ? id : id - last;
    while (delta >= 0x80) {
        bytes.push_back(std::uint8_t(delta | 0x80));
        delta >>= 7;
    }
    bytes.push_back(std::uint8_t(delta));
    last = id;
    ++count;
}

template <class F> void TermVocabulary::TrigramPosting::forEach(F&& f) const {
    TermID id = 0;
    std::size_t i = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        std::uint32_t delta = 0;
        int shift = 0;
        std::uint8_t byte;
        do {
            byte = bytes[i++];
            delta |= std::uint32_t(byte & 0x7f) << shift;
            shift += 7;
        } while (byte & 0x80);
        id = n == 0 ? delta : id + delta;
        f(id);
    }
}

// Finds the terms holding the piece and appends their ids in ascending order, leaving out those
// `accept` refuses. An empty accept takes all. It runs while the locks are held, so it must not
// call back into this vocabulary or its base.
void TermVocabulary::termsContaining(QStringView piece, std::vector<TermID>& out,
                                     const Acceptor& accept) const {
    SharedLock lock(*this);
    if (m_base) {
        std::vector<TermID> found;
        if (piece.isEmpty()) {
            found.resize(m_variants.size());
            for (TermID id = 0; id < found.size(); ++id)
                found[id] = id;
        } else {
            variantsMatching(piece, Match::Containing, found);
            // Of 64000 terms, more than 1000 matches are put in order through marks, whose cost
            // depends on the number of all terms; fewer are sorted.
            if (found.size() > m_variants.size() / 64) {
                IdMarks marks(m_variants.size());
                for (const TermID id : found)
                    marks.mark(id);
                found.clear();
                marks.forEach([&](TermID id) { found.push_back(id); });
            } else {
                std::sort(found.begin(), found.end());
            }
        }
        if (accept) {
            QString scratch;
            bool ascii = false;
            SharedLock baseLock(*m_base);
            for (const TermID id : found) {
                const QStringView term = unitsOf(id, scratch, ascii);
                if (accept(term, ascii))
                    out.push_back(id);
            }
        } else {
            out.insert(out.end(), found.begin(), found.end());
        }
        return;
    }
    auto take = [&](TermID id) {
        if (!accept || accept(term(id), m_ascii[id]))
            out.push_back(id);
    };
    // Every term holds the empty piece.
    if (piece.isEmpty()) {
        for (TermID id = 0; id < m_offsets.size(); ++id)
            take(id);
        return;
    }
    // Two units make no trigram, but the trigram keys can be searched for the pair. A pair with a
    // NUL goes to the scan instead.
    if (piece.size() == 2 && m_listed && piece.at(0).unicode() != 0 && piece.at(1).unicode() != 0) {
        pairContaining(piece, out, accept);
        return;
    }
    if (piece.size() < 3 || !m_listed) {
        scanContaining(piece, out, accept);
        return;
    }
    // The rarest trigrams of the piece give the candidates; each is then checked whole.
    std::optional<TrigramIds> rarest[2];
    for (qsizetype k = 0; k + 3 <= piece.size(); ++k) {
        const std::optional<TrigramIds> ids = trigramIds(trigramKey(piece.data() + k));
        if (!ids)
            return; // no term holds this trigram, so none holds the piece
        // A piece such as "aaaa" yields the same trigram twice; kept in both places, it would be
        // intersected with itself and narrow nothing.
        if ((rarest[0] && rarest[0]->key == ids->key) || (rarest[1] && rarest[1]->key == ids->key))
            continue;
        // Keeps the two shortest lists: counts 50, 20, 30 leave 20 and 30, because the 50 first
        // moves to second place and is then replaced.
        if (!rarest[0] || ids->count() < rarest[0]->count()) {
            rarest[1] = rarest[0];
            rarest[0] = ids;
        } else if (!rarest[1] || ids->count() < rarest[1]->count()) {
            rarest[1] = ids;
        }
    }
    std::vector<TermID> candidates;
    candidates.reserve(rarest[0]->count());
    rarest[0]->forEach([&](TermID id) { candidates.push_back(id); });
    // A second list narrows the candidates only when it is not much longer than they are;
    // otherwise checking the candidates directly is cheaper than reading it.
    if (rarest[1] && rarest[1]->count() <= 4 * rarest[0]->count()) {
        std::vector<TermID> both;
        std::size_t at = 0;
        // Both lists ascend, so one pass is enough: 3, 8, 12 and 8, 9, 12 leave 8 and 12.
        rarest[1]->forEach([&](TermID id) {
            while (at < candidates.size() && candidates[at] < id)
                ++at;
            if (at < candidates.size() && candidates[at] == id)
                both.push_back(id);
        });
        candidates.swap(both);
    }
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        // Candidates are spread over a large buffer: ask for the text of a later one.
        if (k + 8 < candidates.size())
            __builtin_prefetch(m_buffer.constData() + m_offsets[candidates[k + 8]]);
        // Holding the trigrams does not mean holding the piece: "bcdabc" has both abc and bcd but
        // not "abcd".
        if (containsUnits(term(candidates[k]), piece))
            take(candidates[k]);
    }
}

template <class F>
void TermVocabulary::scanBuffer(const char16_t* wanted, std::size_t length, std::size_t from, F&& hit) const {
    // Calls `hit` with each place from `from` on where the wanted units begin, and goes on at the
    // place it returns. That must lie after the one it was given, or the scan would not advance.
    // At least one unit must be wanted.
    const char16_t* const units = reinterpret_cast<const char16_t*>(m_buffer.utf16());
    const std::size_t size = std::size_t(m_buffer.size());
    const bool pair = length >= 2;
    const char16_t first = wanted[0];
    const char16_t second = pair ? wanted[1] : 0;
    // Whether the units after the first two at a place are the rest of the piece. The rest is
    // compared all at once (a memcmp, which need not stop at the first difference, so the NUL
    // that ends the buffer does not end the read): a place too near the end to hold the whole
    // piece is refused before anything past the buffer is read.
    auto restMatches = [&](std::size_t at) {
        return length <= 2 ||
               (at + length <= size && std::equal(wanted + 2, wanted + length, units + at + 2));
    };
    std::size_t at = from;
#ifdef __SSE2__
    // Eight places at a time: the units there (and for a longer piece the units after them)
    // compared at once; the rest of a longer piece is compared where the first two match.
    const __m128i wantFirst = _mm_set1_epi16(short(first));
    const __m128i wantSecond = _mm_set1_epi16(short(second));
    // A pair needs a second load one unit further on, so 8 + 1 units must lie within the buffer.
    const std::size_t reach = pair ? 9 : 8;
    while (at + reach <= size) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        __m128i hits = _mm_cmpeq_epi16(here, wantFirst);
        if (pair) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 1));
            hits = _mm_and_si128(hits, _mm_cmpeq_epi16(next, wantSecond));
        }
        std::size_t next = at + 8;
        // Two bits a place.
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1, mask &= mask - 1) {
            // A match at the fourth unit sets mask bits 6 and 7, and 6 / 2 = 3 places after `at`
            // is where it stands.
            const std::size_t place = at + std::size_t(__builtin_ctz(mask) / 2);
            if (restMatches(place)) {
                // The other matches among these eight are dropped, as the scan resumes where `hit`
                // says, which may be before or after the end of the block.
                next = hit(place);
                break;
            }
        }
        at = next;
    }
#endif
    // Covers the last places, too near the end for a block of eight, and the whole buffer where
    // SSE2 is not available.
    while (at + length <= size) {
        if (units[at] == first && (!pair || units[at + 1] == second) && restMatches(at))
            at = hit(at);
        else
            ++at;
    }
}

void TermVocabulary::scanContaining(QStringView piece, std::vector<TermID>& out, const Acceptor& accept) const {
    const char16_t* const wanted = piece.utf16();
    const std::size_t length = std::size_t(piece.size());
    // No term holds a NUL, so a longer piece with one is in none; a unit or two is let match the
    // separators as ever.
    if (length >= 3 && std::find(wanted, wanted + length, u'\0') != wanted + length)
        return;
    const std::size_t termCount = m_offsets.size();
    TermID id = 0;
    // Takes the term holding a place and tells where the next term starts: one hit per term is
    // enough, so the scan goes on there. The places come in ascending order, and so do the terms.
    scanBuffer(wanted, length, 0, [&](std::size_t at) -> std::size_t {
        // With offsets 0, 4 and 9, place 6 moves id to 1 and the scan goes on at 9. Since places
        // ascend, id never has to go back.
        while (id + 1 < termCount && m_offsets[id + 1] <= at)
            ++id;
        if (!accept || accept(term(id), m_ascii[id]))
            out.push_back(id);
        return id + 1 < termCount ? m_offsets[id + 1] : std::size_t(m_buffer.size());
    });
}

void TermVocabulary::pairContaining(QStringView pair, std::vector<TermID>& out, const Acceptor& accept) const {
    // A term of three units or more holds the pair where a trigram of it starts with the pair or,
    // where the pair ends the term, ends with it; a shorter term holding it is the pair itself.
    // Those trigrams' lists are far shorter than the buffer: the terms are marked from them, then
    // taken in order.
    IdMarks marks(m_offsets.size());
    auto mark = [&](TermID id) { marks.mark(id); };
    // A term of exactly two units is in no trigram list, so it is looked up in the hash table.
    if (const std::optional<TermID> whole = findUnlocked(pair))
        mark(*whole);
    // The first unit takes the lowest 16 bits, as in the trigram keys. For "ab", the key of "abc"
    // matches in its low 32 bits and that of "xab" after a shift by 16.
    const std::uint64_t units = std::uint64_t(pair.at(0).unicode()) | std::uint64_t(pair.at(1).unicode()) << 16;
    auto holdsPair = [&](std::uint64_t key) { return (key & 0xFFFFFFFFu) == units || key >> 16 == units; };
    // All keys are gone through, because those starting with the pair do not stand together in key
    // order.
    for (std::size_t index = 0; index < m_packedKeys.size(); ++index) {
        if (!holdsPair(m_packedKeys[index]))
            continue;
        TrigramIds list;
        list.packed = m_packedBytes.data() + m_packedStarts[index];
        list.packedCount = m_packedCounts[index];
        list.forEach(mark);
    }
    for (const auto& [key, posting] : m_trigrams) {
        if (holdsPair(key))
            posting.forEach(mark);
    }
    // "xabc" is in the lists of both xab and abc; the marks report it once, and in ascending
    // order.
    marks.forEach([&](TermID id) {
        if (!accept || accept(term(id), m_ascii[id]))
            out.push_back(id);
    });
}

void TermVocabulary::scanEnds(QStringView piece, bool starting, std::vector<TermID>& out) const {
    const std::size_t length = std::size_t(piece.size());
    if (m_offsets.empty() || std::find(piece.utf16(), piece.utf16() + length, u'\0') != piece.utf16() + length)
        return; // no term holds a NUL
    // A term starts right after a NUL (the first one at the start of the buffer) and ends right
    // before one: the piece with a NUL before or after it is found where a term starts or ends
    // with it.
    std::vector<char16_t> wanted(length + 1, 0);
    // For the piece "ca" this is NUL, c, a when looking for starts and c, a, NUL when looking for
    // ends.
    std::copy(piece.utf16(), piece.utf16() + length, wanted.begin() + (starting ? 1 : 0));
    std::size_t from = 0;
    if (starting) {
        // The first term has no NUL before it, so it is checked apart. The scan then begins at the
        // NUL that ends it, which is the one before the second term.
        if (termLength(0) >= length && term(0).startsWith(piece))
            out.push_back(0);
        from = m_offsets.size() > 1 ? m_offsets[1] - 1 : std::size_t(m_buffer.size());
    }
    const std::size_t termCount = m_offsets.size();
    TermID id = 0;
    scanBuffer(wanted.data(), length + 1, from, [&](std::size_t at) -> std::size_t {
        // When looking for starts, the match begins on the NUL of the term before; one unit
        // further on is the term meant.
        const std::size_t inTerm = starting ? at + 1 : at;
        while (id + 1 < termCount && m_offsets[id + 1] <= inTerm)
            ++id;
        out.push_back(id);
        if (id + 1 == termCount)
            return std::size_t(m_buffer.size());
        // The next term's NUL before it, or its units.
        return starting ? m_offsets[id + 1] - 1 : m_offsets[id + 1];
    });
}

// Filters the list in place and keeps its order; ids the vocabulary does not know are dropped.
// `accept` is called without a test, so it must not be empty.
void TermVocabulary::keepTerms(std::vector<TermID>& ids, const Acceptor& accept) const {
    SharedLock lock(*this);
    std::size_t kept = 0;
    if (m_base) {
        QString scratch;
        bool ascii = false;
        SharedLock baseLock(*m_base);
        for (const TermID id : ids) {
            if (id >= m_variants.size())
                continue;
            const QStringView term = unitsOf(id, scratch, ascii);
            if (accept(term, ascii))
                ids[kept++] = id;
        }
        ids.resize(kept);
        return;
    }
    for (const TermID id : ids) {
        if (id < m_offsets.size() && accept(term(id), m_ascii[id]))
            ids[kept++] = id;
    }
    ids.resize(kept);
}

// Calls f in the order of `ids`, repeats included, and skips unknown ids. The view holds only
// during the call, since scratch is reused for the next term, and f must not call back into the
// vocabulary while the locks are held.
void TermVocabulary::forEachTerm(const std::vector<TermID>& ids,
                                 const std::function<void(TermID, QStringView, bool)>& f) const {
    SharedLock lock(*this);
    if (m_base) {
        QString scratch;
        bool ascii = false;
        SharedLock baseLock(*m_base);
        for (const TermID id : ids) {
            if (id < m_variants.size()) {
                const QStringView term = unitsOf(id, scratch, ascii);
                f(id, term, ascii);
            }
        }
        return;
    }
    for (const TermID id : ids) {
        if (id < m_offsets.size())
            f(id, term(id), m_ascii[id]);
    }
}

// An estimate from the capacities, so room kept for growth counts until squeeze() gives it back.
std::size_t TermVocabulary::memoryUsage() const {
    SharedLock lock(*this);
    if (m_base)
        return variantMemory();
    return std::size_t(m_buffer.capacity()) * sizeof(QChar) + m_offsets.capacity() * sizeof(std::uint32_t) +
           m_ascii.capacity() / 8 +
           m_table.capacity() * sizeof(std::uint32_t) + trigramMemory() +
           (m_byTerm.capacity() + m_byReversedTerm.capacity()) * sizeof(TermID);
}

std::size_t TermVocabulary::trigramMemory() const {
    // The packed lists; entries of the map (key, posting, node pointer and bucket) and their ids.
    std::size_t bytes = m_packedKeys.capacity() * sizeof(std::uint64_t) +
                        (m_packedStarts.capacity() + m_packedCounts.capacity()) * sizeof(std::uint32_t) +
                        m_packedBytes.capacity() +
        m_trigrams.size() * (sizeof(std::uint64_t) + sizeof(TrigramPosting) + 2 * sizeof(void*)) +
        m_trigrams.bucket_count() * sizeof(void*);
    for (const auto& [key, posting] : m_trigrams)
        bytes += posting.bytes.capacity();
    return bytes;
}

// Answers each vocabulary, kind and piece from memory after the first look-up. The vocabulary is
// known by its address, and a finished answer is returned as it stands, without terms interned
// since.
const std::vector<TermVocabulary::TermID>& TermMatchMemo::terms(const TermVocabulary& vocabulary, Kind kind,
                                                                const QString& piece) {
    constexpr std::chrono::milliseconds kWait(1);
    std::unique_lock lock(m_mutex);
    Entry* entry = nullptr;
    for (Entry& known : m_entries) {
        if (known.vocabulary == &vocabulary && known.kind == kind && known.piece == piece)
            entry = &known;
    }
    // After a millisecond without an answer this thread does the look-up too: doing the work twice
    // is preferred to a long wait.
    if (entry && !entry->ready) {
        // Being looked up by the other thread.
        m_ready.wait_for(lock, kWait, [&] { return entry->ready; });
    }
    if (entry && entry->ready)
        return entry->terms;
    if (!entry) {
        // Entered before the lock is released, so that another thread asking for the same piece
        // finds the entry and can wait for it.
        m_entries.push_back(Entry{&vocabulary, kind, piece, {}, false});
        entry = &m_entries.back();
    }
    // The look-up runs without the lock, so requests for other pieces go on meanwhile. The `entry`
    // pointer and the returned reference therefore need a container that does not move its entries
    // when one is added.
    lock.unlock();
    std::vector<TermVocabulary::TermID> terms;
    vocabulary.termsMatching(kind, piece, terms);
    lock.lock();
    // (Both answers are the same; one may be read already.)
    if (!entry->ready) {
        entry->terms = std::move(terms);
        entry->ready = true;
        m_ready.notify_all();
    }
    return entry->terms;
}
