#include "search/TermVocabulary.h"

#include <QHashFunctions>

#include <algorithm>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Whether `needle` occurs in `haystack`; for the short texts of terms a plain loop beats the
// general search, whose set-up costs more than the search itself.
bool containsUnits(QStringView haystack, QStringView needle) {
    const qsizetype n = haystack.size();
    const qsizetype m = needle.size();
    if (m > n)
        return false;
    const char16_t* h = haystack.utf16();
    const char16_t* p = needle.utf16();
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
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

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

TermVocabulary::TermVocabulary(bool shared) : m_shared(shared), m_table(64, 0) {}

std::size_t TermVocabulary::hashOf(QStringView term) const {
    return qHash(term, 0x9e3779b9u);
}

std::size_t TermVocabulary::termLength(TermID id) const {
    const std::size_t end = id + 1 < m_offsets.size() ? m_offsets[id + 1] : std::size_t(m_buffer.size());
    return end - m_offsets[id] - 1; // minus the NUL
}

QStringView TermVocabulary::term(TermID id) const {
    return QStringView(m_buffer).mid(m_offsets[id], qsizetype(termLength(id)));
}

std::size_t TermVocabulary::size() const {
    SharedLock lock(*this);
    return m_offsets.size();
}

QString TermVocabulary::termString(TermID id) const {
    SharedLock lock(*this);
    return id < m_offsets.size() ? term(id).toString() : QString();
}

std::optional<TermVocabulary::TermID> TermVocabulary::find(QStringView term) const {
    SharedLock lock(*this);
    return findUnlocked(term);
}

std::optional<TermVocabulary::TermID> TermVocabulary::findUnlocked(QStringView term) const {
    const std::size_t slotCount = m_table.size();
    for (std::size_t i = slotOf(hashOf(term), slotCount);; i = i + 1 == slotCount ? 0 : i + 1) {
        const std::uint32_t entry = m_table[i];
        if (entry == 0)
            return std::nullopt;
        if (this->term(entry - 1) == term)
            return entry - 1;
    }
}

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
    Lock lock(*this);
    return internUnlocked(term);
}

std::vector<TermVocabulary::TermID> TermVocabulary::internTerms(QStringView foldedText,
                                                                const TermSegmenter& segmenter) {
    std::vector<TermID> terms;
    Lock lock(*this);
    segmenter.forEachTerm(foldedText, [&](QStringView term) { terms.push_back(internUnlocked(term)); });
    return terms;
}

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
    const TermID id = TermID(m_offsets.size());
    m_offsets.push_back(std::uint32_t(m_buffer.size()));
    m_buffer.append(term);
    m_buffer.append(QChar(0));
    bool ascii = true;
    std::uint64_t alnum = 0;
    for (const QChar c : term) {
        ascii = ascii && c.unicode() < 0x80;
        if (const int bit = alnumBit(c.unicode()); bit >= 0)
            alnum |= std::uint64_t(1) << bit;
    }
    m_ascii.push_back(ascii);
    m_alnumUnits.push_back(alnum);
    m_table[i] = id + 1;
    if (term.size() >= 3) {
        std::vector<std::uint64_t> keys;
        keys.reserve(std::size_t(term.size()) - 2);
        for (qsizetype k = 0; k + 3 <= term.size(); ++k)
            keys.push_back(trigramKey(term.data() + k));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const std::uint64_t key : keys)
            m_trigrams[key].append(id);
    }
    // A growing table is kept at most 70% full so that probes stay short; it doubles when it
    // passes that, and squeeze() fits it to what it holds.
    if (m_offsets.size() * 10 > m_table.size() * 7)
        rehash(m_offsets.size() * 2);
    if (m_offsets.size() - m_sortedCount >= std::max<std::size_t>(kSortBatch, m_sortedCount / 8))
        sortTermsUnlocked();
    return id;
}

void TermVocabulary::sortTerms() {
    Lock lock(*this);
    sortTermsUnlocked();
}

void TermVocabulary::squeeze() {
    Lock lock(*this);
    m_buffer.squeeze();
    // About 60% full: between a doubling's 35% and the 70% it may grow to, so a vocabulary
    // that stops growing does not keep the room of the next doubling.
    if (const std::size_t fitted = std::max<std::size_t>(64, m_offsets.size() * 5 / 3 + 1); fitted < m_table.size())
        rehash(fitted);
    m_offsets.shrink_to_fit();
    m_ascii.shrink_to_fit();
    m_alnumUnits.shrink_to_fit();
    m_byTerm.shrink_to_fit();
    m_byReversedTerm.shrink_to_fit();
    for (auto& [key, posting] : m_trigrams)
        posting.bytes.shrink_to_fit();
}

void TermVocabulary::sortTermsUnlocked() {
    const TermID count = TermID(m_offsets.size());
    if (m_sortedCount == count)
        return;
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
    m_sortedCount = count;
}

template <class F> void TermVocabulary::forEachUnsortedTerm(F&& f) const {
    for (TermID id = m_sortedCount; id < m_offsets.size(); ++id)
        f(id, term(id));
}

void TermVocabulary::termsStartingWith(QStringView piece, std::vector<TermID>& out) const {
    SharedLock lock(*this);
    // Terms that start with the piece follow it directly in the sorted order.
    auto at = std::lower_bound(m_byTerm.begin(), m_byTerm.end(), piece,
                               [&](TermID id, QStringView p) { return lessForwards(term(id), p); });
    for (; at != m_byTerm.end() && term(*at).startsWith(piece); ++at)
        out.push_back(*at);
    forEachUnsortedTerm([&](TermID id, QStringView t) {
        if (t.startsWith(piece))
            out.push_back(id);
    });
}

void TermVocabulary::termsEndingWith(QStringView piece, std::vector<TermID>& out) const {
    SharedLock lock(*this);
    auto at = std::lower_bound(m_byReversedTerm.begin(), m_byReversedTerm.end(), piece,
                               [&](TermID id, QStringView p) { return lessBackwards(term(id), p); });
    for (; at != m_byReversedTerm.end() && term(*at).endsWith(piece); ++at)
        out.push_back(*at);
    forEachUnsortedTerm([&](TermID id, QStringView t) {
        if (t.endsWith(piece))
            out.push_back(id);
    });
}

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

void TermVocabulary::termsContaining(QStringView piece, std::vector<TermID>& out,
                                     const Acceptor& accept) const {
    SharedLock lock(*this);
    auto take = [&](TermID id) {
        if (!accept || accept(term(id), m_ascii[id]))
            out.push_back(id);
    };
    if (piece.isEmpty()) {
        for (TermID id = 0; id < m_offsets.size(); ++id)
            take(id);
        return;
    }
    if (piece.size() == 2) {
        scanPairs(piece, out, accept);
        return;
    }
    if (piece.size() < 3) {
        std::uint64_t needed = 0;
        bool alnum = true;
        for (const QChar c : piece) {
            const int bit = alnumBit(c.unicode());
            alnum = alnum && bit >= 0;
            if (bit >= 0)
                needed |= std::uint64_t(1) << bit;
        }
        if (!alnum) {
            scanTermsContaining(piece, out, accept);
            return;
        }
        // The masks tell which terms hold the units; for one unit that is the answer.
        const TermID count = TermID(m_alnumUnits.size());
        const std::uint64_t* masks = m_alnumUnits.data();
        for (TermID id = 0; id < count; ++id) {
            if ((masks[id] & needed) == needed && (piece.size() == 1 || containsUnits(term(id), piece)))
                take(id);
        }
        return;
    }
    // The rarest trigrams of the piece give the candidates; each is then checked whole.
    const TrigramPosting* rarest[2] = {nullptr, nullptr};
    for (qsizetype k = 0; k + 3 <= piece.size(); ++k) {
        const auto it = m_trigrams.find(trigramKey(piece.data() + k));
        if (it == m_trigrams.end())
            return; // no term holds this trigram, so none holds the piece
        const TrigramPosting* posting = &it->second;
        if (posting == rarest[0] || posting == rarest[1])
            continue;
        if (!rarest[0] || posting->count < rarest[0]->count) {
            rarest[1] = rarest[0];
            rarest[0] = posting;
        } else if (!rarest[1] || posting->count < rarest[1]->count) {
            rarest[1] = posting;
        }
    }
    std::vector<TermID> candidates;
    candidates.reserve(rarest[0]->count);
    rarest[0]->forEach([&](TermID id) { candidates.push_back(id); });
    // A second list narrows the candidates only when it is not much longer than they are;
    // otherwise checking the candidates directly is cheaper than reading it.
    if (rarest[1] && rarest[1]->count <= 4 * rarest[0]->count) {
        std::vector<TermID> both;
        std::size_t at = 0;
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
        if (containsUnits(term(candidates[k]), piece))
            take(candidates[k]);
    }
}

void TermVocabulary::scanPairs(QStringView piece, std::vector<TermID>& out, const Acceptor& accept) const {
    const char16_t* const units = reinterpret_cast<const char16_t*>(m_buffer.utf16());
    const std::size_t size = std::size_t(m_buffer.size());
    const char16_t first = piece.utf16()[0];
    const char16_t second = piece.utf16()[1];
    const std::size_t termCount = m_offsets.size();
    TermID id = 0;
    std::int64_t taken = -1;
    // The term holding a place: the places come in ascending order, and so do the terms.
    auto found = [&](std::size_t at) {
        while (id + 1 < termCount && m_offsets[id + 1] <= at)
            ++id;
        if (std::int64_t(id) == taken)
            return; // one hit per term is enough
        taken = id;
        if (!accept || accept(term(id), m_ascii[id]))
            out.push_back(id);
    };
    std::size_t at = 0;
#ifdef __SSE2__
    // Eight places at a time: the units there and the units after them compared at once.
    const __m128i wantFirst = _mm_set1_epi16(short(first));
    const __m128i wantSecond = _mm_set1_epi16(short(second));
    for (; at + 9 <= size; at += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 1));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(here, wantFirst), _mm_cmpeq_epi16(next, wantSecond))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            found(at + std::size_t(bit / 2));
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; at + 1 < size; ++at) {
        if (units[at] == first && units[at + 1] == second)
            found(at);
    }
}

void TermVocabulary::keepTerms(std::vector<TermID>& ids, const Acceptor& accept) const {
    SharedLock lock(*this);
    std::size_t kept = 0;
    for (const TermID id : ids) {
        if (id < m_offsets.size() && accept(term(id), m_ascii[id]))
            ids[kept++] = id;
    }
    ids.resize(kept);
}

void TermVocabulary::scanTermsContaining(QStringView piece, std::vector<TermID>& out,
                                         const Acceptor& accept) const {
    const QStringView buffer(m_buffer);
    qsizetype from = 0;
    while (from < buffer.size()) {
        const qsizetype at = buffer.indexOf(piece, from);
        if (at < 0)
            break;
        // The term holding the match: the last one starting at or before it.
        const auto next = std::upper_bound(m_offsets.begin(), m_offsets.end(), std::uint32_t(at));
        const TermID id = TermID((next - m_offsets.begin()) - 1);
        if (!accept || accept(term(id), m_ascii[id]))
            out.push_back(id);
        // One hit per term is enough; go on with the next term.
        from = next == m_offsets.end() ? buffer.size() : qsizetype(*next);
    }
}

std::size_t TermVocabulary::memoryUsage() const {
    SharedLock lock(*this);
    return std::size_t(m_buffer.capacity()) * sizeof(QChar) + m_offsets.capacity() * sizeof(std::uint32_t) +
           m_ascii.capacity() / 8 + m_alnumUnits.capacity() * sizeof(std::uint64_t) +
           m_table.capacity() * sizeof(std::uint32_t) + trigramMemory() +
           (m_byTerm.capacity() + m_byReversedTerm.capacity()) * sizeof(TermID);
}

std::size_t TermVocabulary::trigramMemory() const {
    // Entries of the map (key, posting, node pointer and bucket) and the coded ids.
    std::size_t bytes =
        m_trigrams.size() * (sizeof(std::uint64_t) + sizeof(TrigramPosting) + 2 * sizeof(void*)) +
        m_trigrams.bucket_count() * sizeof(void*);
    for (const auto& [key, posting] : m_trigrams)
        bytes += posting.bytes.capacity();
    return bytes;
}

const std::vector<TermVocabulary::TermID>& TermMatchMemo::terms(const TermVocabulary& vocabulary, Kind kind,
                                                                const QString& piece) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        const Entry* found = nullptr;
        for (const Entry& entry : m_entries) {
            if (entry.vocabulary == &vocabulary && entry.kind == kind && entry.piece == piece)
                found = &entry;
        }
        if (!found)
            break;
        if (found->ready)
            return found->terms;
        m_ready.wait(lock); // being looked up by the other thread
    }
    m_entries.push_back(Entry{&vocabulary, kind, piece, {}, false});
    Entry& entry = m_entries.back();
    lock.unlock();
    std::vector<TermVocabulary::TermID> terms;
    switch (kind) {
    case Kind::Containing:
        vocabulary.termsContaining(piece, terms);
        break;
    case Kind::StartingWith:
        vocabulary.termsStartingWith(piece, terms);
        break;
    case Kind::EndingWith:
        vocabulary.termsEndingWith(piece, terms);
        break;
    }
    lock.lock();
    entry.terms = std::move(terms);
    entry.ready = true;
    m_ready.notify_all();
    return entry.terms;
}
