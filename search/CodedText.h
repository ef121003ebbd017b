#pragma once

#include "search/TermVocabulary.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// A folded text as the ids of its terms (of a vocabulary) and of the separator runs between them
// (of the keyword filter's run table), in text order; or, where no runs are known, its terms
// alone. Each id takes as few bytes as it needs: seven bits in each byte but the last, which has
// the high bit clear, then kGapBit telling a run from a term, then six bits. The last byte of an
// id tells where it ends and what it is without reading the bytes before, so the text reads from
// either end, and a search can look for a piece's bytes 16 at a time and read around a hit only.
//
// Immutable once made, and shared: the keyword filter keeps the coded text of every snippet for
// its checks, and the ranking index walks the terms of the same text for phrases and proximity,
// so the two hold one copy. Copies of a CodedText share the block (counted atomically: the two
// indexes are read and changed on different threads); the last one gives it back.
class CodedText {
    static_assert(std::endian::native == std::endian::little, "ids are read eight bytes at a time");

public:
    static constexpr std::uint8_t kGapBit = 0x40;
    static constexpr std::uint8_t kKindBits = 0xC0;

    CodedText() = default;
    // The coded bytes of a text that holds `termCount` terms.
    CodedText(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t termCount) {
        if (size == 0)
            return;
        m_block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
        if (!m_block)
            throw std::bad_alloc();
        new (&m_block->references) std::atomic<std::uint32_t>(1);
        m_block->size = size;
        m_block->terms = termCount;
        std::memcpy(reinterpret_cast<std::uint8_t*>(m_block + 1), bytes, size);
    }
    // The terms alone, in text order.
    static CodedText fromTerms(const std::vector<TermVocabulary::TermID>& terms) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(terms.size() * 3);
        for (const TermVocabulary::TermID term : terms)
            put(bytes, term, 0);
        return CodedText(bytes.data(), std::uint32_t(bytes.size()), std::uint32_t(terms.size()));
    }
    CodedText(const CodedText& other) noexcept : m_block(other.m_block) {
        if (m_block)
            m_block->references.fetch_add(1, std::memory_order_relaxed);
    }
    CodedText(CodedText&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    CodedText& operator=(CodedText other) noexcept {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~CodedText() {
        if (m_block && m_block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            m_block->references.~atomic();
            std::free(m_block);
        }
    }

    explicit operator bool() const { return m_block != nullptr; }
    // Asks the processor for the start of the text (its header and first ids), to be read soon.
    void prefetch() const {
        if (m_block)
            __builtin_prefetch(m_block);
    }
    const std::uint8_t* data() const {
        return m_block ? reinterpret_cast<const std::uint8_t*>(m_block + 1) : nullptr;
    }
    std::uint32_t size() const { return m_block ? m_block->size : 0; }
    std::uint32_t termCount() const { return m_block ? m_block->terms : 0; }
    // Bytes held beyond the object.
    std::size_t heapBytes() const { return m_block ? sizeof(Header) + m_block->size : 0; }
    // Whether another CodedText holds the same block (for memory figures: it counts there).
    bool isShared() const { return m_block && m_block->references.load(std::memory_order_relaxed) > 1; }

    // Calls f(term) for each term, front to back; as long as f answers true, for one answering bool.
    template <class F> void forEachTerm(F&& f) const {
        const std::uint8_t* const bytes = data();
        const std::size_t size = this->size();
        auto call = [&](TermVocabulary::TermID term) {
            if constexpr (std::is_same_v<decltype(f(term)), bool>)
                return f(term);
            else
                return f(term), true;
        };
        // One id after the other while fewer than eight bytes lie behind (and at the end).
        std::size_t at = 0;
        auto readOne = [&] {
            std::uint32_t id = 0;
            std::uint8_t last;
            while ((last = bytes[at++]) & 0x80)
                id = id << 7 | (last & 0x7F);
            return (last & kGapBit) || call(id << 6 | (last & 0x3F));
        };
        while (at < size && at < 8) {
            if (!readOne())
                return;
        }
#ifdef __SSE2__
        // Sixteen bytes at a time: where the terms end (a last byte, high bit clear, that is not a
        // run's), each read from the eight bytes up to its end, its start told by the end before
        // it. Runs, about half the ids, cost nothing, and no id waits on the length of another.
        if (at < size) {
            std::size_t previousEnd = at - 1;
            std::size_t base = at;
            for (; base + 16 <= size; base += 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base));
                const unsigned ends = ~unsigned(_mm_movemask_epi8(block)) & 0xFFFFu;
                const unsigned runs = unsigned(_mm_movemask_epi8(_mm_slli_epi16(block, 1))) & ends;
                for (unsigned terms = ends & ~runs; terms; terms &= terms - 1) {
                    const unsigned last = unsigned(__builtin_ctz(terms));
                    const unsigned endsBefore = ends & ((1u << last) - 1);
                    const std::size_t start =
                        endsBefore ? base + 32 - unsigned(__builtin_clz(endsBefore)) : previousEnd + 1;
                    const std::size_t length = base + last + 1 - start;
                    std::uint64_t word;
                    std::memcpy(&word, bytes + base + last - 7, sizeof word);
                    const std::uint64_t top = word & (~0ull << (64 - 8 * length)); // the id's bytes only
                    const auto term = TermVocabulary::TermID((top >> 56) & 0x3F) |
                                      TermVocabulary::TermID((top >> 48) & 0x7F) << 6 |
                                      TermVocabulary::TermID((top >> 40) & 0x7F) << 13 |
                                      TermVocabulary::TermID((top >> 32) & 0x7F) << 20 |
                                      TermVocabulary::TermID((top >> 24) & 0x7F) << 27;
                    if (!call(term))
                        return;
                }
                if (ends)
                    previousEnd = base + 31 - unsigned(__builtin_clz(ends));
            }
            at = previousEnd + 1;
        }
#endif
        while (at < size) {
            if (!readOne())
                return;
        }
    }
    // Calls f(term) for the last `count` terms (at most termCount()), back to front.
    template <class F> void forEachLastTerm(std::size_t count, F&& f) const {
        std::size_t end = size();
        TermVocabulary::TermID term = 0;
        for (; count > 0 && termBefore(data(), end, term); --count)
            f(term);
    }
    // The terms a phrase's occurrences are counted from (see countRuns), made ready once for the
    // texts of a search: for a few terms, the last bytes of their ids, looked for 16 bytes at a
    // time; for more, the low thirteen bits of their ids, a bit each (a kilobyte, in the nearest
    // cache), tried at the end of every term.
    static constexpr std::size_t kFewAnchors = 8;
    static constexpr std::size_t kMostAnchors = 2048;
    // The last bytes of the ids of a few terms, gathered one term at a time (those of a pattern
    // that one text holds); once there is no room for a new one, they are too many (and stay so).
    class FewAnchors {
    public:
        void add(TermVocabulary::TermID term) {
            // A term's last byte is its id's low six bits (see put()).
            const auto lastByte = std::uint8_t(term & 0x3F);
            if (m_count > kFewAnchors ||
                std::find(m_lastBytes, m_lastBytes + m_count, lastByte) != m_lastBytes + m_count)
                return;
            if (m_count == kFewAnchors)
                m_count = kFewAnchors + 1;
            else
                m_lastBytes[m_count++] = lastByte;
        }
        bool tooMany() const { return m_count > kFewAnchors; }
        bool empty() const { return m_count == 0; }

    private:
        friend class CodedText;
        std::uint8_t m_lastBytes[kFewAnchors] = {};
        std::uint8_t m_count = 0;
    };
    class Anchors {
    public:
        explicit Anchors(const std::vector<TermVocabulary::TermID>& terms)
            : m_few(terms.size() <= kFewAnchors) {
            for (const TermVocabulary::TermID term : terms) {
                if (m_few)
                    m_lastBytes.add(term);
                m_lowBits[(term >> 6) & 127] |= std::uint64_t(1) << (term & 63);
            }
        }

    private:
        friend class CodedText;
        bool m_few;
        FewAnchors m_lastBytes;
        std::uint64_t m_lowBits[128] = {};
    };
    // How many times `places` terms in a row fit, each place its own way, where a term of
    // `anchors` stands at place `anchorPlace`: fits(k, term) tells whether a term fits place k,
    // the anchor's too. Only the ids around a likely anchor are read, where walking every term
    // would decode them all. The text holds `anchorsHeld` terms that fit the anchor's place (or
    // more): the walk ends at the last of them.
    template <class Fits>
    std::uint32_t countRuns(const Anchors& anchors, std::size_t anchorPlace, std::size_t places,
                            Fits&& fits, std::uint32_t anchorsHeld = UINT32_MAX) const {
        return countRuns(anchors.m_few ? nullptr : &anchors, anchors.m_lastBytes, anchorPlace, places, fits,
                         anchorsHeld);
    }
    // The same from the last bytes of the ids of a few anchor terms (at least one, not too many).
    template <class Fits>
    std::uint32_t countRuns(const FewAnchors& anchors, std::size_t anchorPlace, std::size_t places,
                            Fits&& fits, std::uint32_t anchorsHeld = UINT32_MAX) const {
        return countRuns(nullptr, anchors, anchorPlace, places, fits, anchorsHeld);
    }

private:
    // `many`, when given, holds the anchors' low bits, tried at the end of every term; otherwise
    // the last bytes of `few` are looked for.
    template <class Fits>
    std::uint32_t countRuns(const Anchors* many, const FewAnchors& few, std::size_t anchorPlace,
                            std::size_t places, Fits& fits, std::uint32_t anchorsHeld) const {
        const std::uint8_t* const bytes = data();
        const std::size_t size = this->size();
        std::uint32_t count = 0;
        std::uint32_t anchorsLeft = anchorsHeld;
        // The byte at `last` ends a term that may be an anchor: read it whole.
        auto tryAt = [&](std::size_t last) {
            std::size_t before = 0;
            TermVocabulary::TermID term = endingAt(bytes, last, before);
            if (!fits(anchorPlace, term))
                return;
            --anchorsLeft;
            for (std::size_t k = anchorPlace; k-- > 0;) {
                if (!termBefore(bytes, before, term) || !fits(k, term))
                    return;
            }
            std::size_t after = last + 1;
            for (std::size_t k = anchorPlace + 1; k < places; ++k) {
                if (!termAfter(bytes, size, after, term) || !fits(k, term))
                    return;
            }
            ++count;
        };
        if (many) {
            // The low thirteen bits of a term's id are in its last byte and the one before (when
            // that goes on into it).
            auto tryTermEnd = [&](std::size_t last) {
                const unsigned low =
                    (bytes[last] & 0x3F) |
                    (last > 0 && (bytes[last - 1] & 0x80) ? (bytes[last - 1] & 0x7F) << 6 : 0);
                if ((many->m_lowBits[low >> 6] >> (low & 63)) & 1u)
                    tryAt(last);
            };
            std::size_t at = 0;
#ifdef __SSE2__
            for (; at + 16 <= size; at += 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
                // A term's last byte has neither the high bit nor kGapBit.
                const unsigned others = unsigned(_mm_movemask_epi8(block)) |
                                        unsigned(_mm_movemask_epi8(_mm_slli_epi16(block, 1)));
                for (unsigned ends = ~others & 0xFFFFu; ends; ends &= ends - 1)
                    tryTermEnd(at + std::size_t(__builtin_ctz(ends)));
                if (anchorsLeft == 0)
                    return count;
            }
#endif
            for (; at < size && anchorsLeft > 0; ++at) {
                if (!(bytes[at] & kKindBits))
                    tryTermEnd(at);
            }
            return count;
        }
        const std::uint8_t* const lastBytes = few.m_lastBytes;
        const std::size_t lastByteCount = few.m_count;
        std::size_t at = 0;
#ifdef __SSE2__
        __m128i wanted[kFewAnchors];
        for (std::size_t k = 0; k < lastByteCount; ++k)
            wanted[k] = _mm_set1_epi8(char(lastBytes[k]));
        for (; at + 16 <= size; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
            __m128i equal = _mm_cmpeq_epi8(block, wanted[0]);
            for (std::size_t k = 1; k < lastByteCount; ++k)
                equal = _mm_or_si128(equal, _mm_cmpeq_epi8(block, wanted[k]));
            for (unsigned hits = unsigned(_mm_movemask_epi8(equal)); hits; hits &= hits - 1)
                tryAt(at + std::size_t(__builtin_ctz(hits)));
            if (anchorsLeft == 0)
                return count;
        }
#endif
        for (; at < size && anchorsLeft > 0; ++at) {
            if (std::find(lastBytes, lastBytes + lastByteCount, bytes[at]) != lastBytes + lastByteCount)
                tryAt(at);
        }
        return count;
    }

public:
    // The terms into `out` (replacing what it held).
    void decodeTerms(std::vector<TermVocabulary::TermID>& out) const {
        out.resize(termCount());
        TermVocabulary::TermID* next = out.data();
        forEachTerm([&](TermVocabulary::TermID term) { *next++ = term; });
    }

    // --- The coding ---
    // Appends the id, of a term (kind 0) or of a run (kGapBit).
    static void put(std::vector<std::uint8_t>& out, std::uint32_t id, std::uint8_t kind) {
        int more = 0;
        while (more < 4 && (std::uint64_t(id) >> (6 + 7 * more)) != 0)
            ++more;
        for (int k = more; k > 0; --k)
            out.push_back(std::uint8_t(0x80 | ((id >> (6 + 7 * (k - 1))) & 0x7F)));
        out.push_back(std::uint8_t(kind | (id & 0x3F)));
    }
    // The id that starts at `at`, which moves past it.
    static std::uint32_t read(const std::uint8_t* bytes, std::size_t& at) {
        std::uint32_t id = 0;
        std::uint8_t byte;
        while ((byte = bytes[at++]) & 0x80)
            id = id << 7 | (byte & 0x7F);
        return id << 6 | (byte & 0x3F);
    }
    // The term that ends before `end` (runs passed over), which moves to its start; false when
    // there is none.
    static bool termBefore(const std::uint8_t* bytes, std::size_t& end, TermVocabulary::TermID& term) {
        while (end > 0) {
            const bool run = bytes[end - 1] & kGapBit;
            std::size_t start = 0;
            const std::uint32_t id = endingAt(bytes, end - 1, start);
            end = start;
            if (!run) {
                term = id;
                return true;
            }
        }
        return false;
    }
    // The term that starts at or after `at` (runs passed over), which moves past it; false when
    // there is none before `size`.
    static bool termAfter(const std::uint8_t* bytes, std::size_t size, std::size_t& at,
                          TermVocabulary::TermID& term) {
        while (at < size) {
            const std::uint32_t id = read(bytes, at);
            if (!(bytes[at - 1] & kGapBit)) {
                term = id;
                return true;
            }
        }
        return false;
    }
    // The id whose last byte is at `last`; `start` is set to where it starts.
    static std::uint32_t endingAt(const std::uint8_t* bytes, std::size_t last, std::size_t& start) {
        start = last;
        while (start > 0 && (bytes[start - 1] & 0x80))
            --start;
        std::size_t at = start;
        return read(bytes, at);
    }

private:
    struct Header {
        std::atomic<std::uint32_t> references;
        std::uint32_t size;  // bytes
        std::uint32_t terms; // terms among the ids
    };
    Header* m_block = nullptr; // then the bytes
};
