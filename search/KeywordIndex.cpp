#include "search/KeywordIndex.h"

#include "platform/foundation/PredicateStringMatcher.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using platform::Predicate;
using platform::PredicateStringMatcher;

namespace {

bool hasLoneSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// The code point that starts at `at` of UTF-8 text.
char32_t codePointAt(const QByteArray& text, qsizetype at) {
    const auto byte = [&](qsizetype i) {
        return i < text.size() ? std::uint8_t(text.at(i)) : std::uint8_t(0);
    };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return lead;
    if ((lead & 0xE0) == 0xC0)
        return char32_t(lead & 0x1F) << 6 | (byte(at + 1) & 0x3F);
    if ((lead & 0xF0) == 0xE0)
        return char32_t(lead & 0x0F) << 12 | char32_t(byte(at + 1) & 0x3F) << 6 | (byte(at + 2) & 0x3F);
    return char32_t(lead & 0x07) << 18 | char32_t(byte(at + 1) & 0x3F) << 12 |
           char32_t(byte(at + 2) & 0x3F) << 6 | (byte(at + 3) & 0x3F);
}

// The first occurrence of the needle (not empty) in the text, or null. Candidates are found 16
// bytes at a time by the needle's first and last bytes together, which stays fast where one byte
// alone is common (`__` in code, where `_` is everywhere); glibc's memmem walks such short
// needles a byte at a time.
const char* findBytes(const char* text, std::size_t size, const char* needle, std::size_t length) {
    if (length > size)
        return nullptr;
    if (length == 1)
        return static_cast<const char*>(std::memchr(text, needle[0], size));
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    std::size_t i = 0;
    for (; i + length - 1 + 16 <= size; i += 16) {
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + length - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, last))));
        while (mask) {
            const std::size_t at = i + std::size_t(__builtin_ctz(mask));
            if (std::memcmp(text + at + 1, needle + 1, length - 2) == 0)
                return text + at;
            mask &= mask - 1;
        }
    }
    const void* found = memmem(text + i, size - i, needle, length);
    return static_cast<const char*>(found);
#else
    return static_cast<const char*>(memmem(text, size, needle, length));
#endif
}

} // namespace

KeywordIndex::KeywordIndex(Predicate::Options options, std::shared_ptr<TermVocabulary> vocabulary,
                           bool keepsTexts)
    : m_options(options), m_keepsTexts(keepsTexts),
      m_vocabulary(vocabulary ? std::move(vocabulary) : std::make_shared<TermVocabulary>()) {}

void KeywordIndex::addDocument(Slot slot, const QString& text) {
    const QString folded = PredicateStringMatcher::fold(text, m_options);
    addTerms(slot, m_vocabulary->internTerms(folded, m_segmenter), folded);
}

void KeywordIndex::forgetText(Slot slot) {
    if (slot < m_texts.size())
        m_texts[slot] = QByteArray();
}

QByteArray KeywordIndex::keptTextPattern(const QString& foldedPattern) {
    // For text without lone surrogates UTF-8 and UTF-16 hold the same characters, so a match
    // in one is a match in the other, starting and ending on the same characters.
    return hasLoneSurrogate(foldedPattern) ? QByteArray() : foldedPattern.toUtf8();
}

std::optional<bool> KeywordIndex::keptTextContains(Slot slot, const QByteArray& needle) const {
    if (slot >= m_texts.size() || m_texts[slot].isNull() || needle.isNull())
        return std::nullopt;
    const QByteArray& text = m_texts[slot];
    if (needle.isEmpty())
        return false;
    const char* begin = text.constData();
    for (qsizetype from = 0;;) {
        const char* found = findBytes(begin + from, std::size_t(text.size() - from), needle.constData(),
                                      std::size_t(needle.size()));
        if (!found)
            return false;
        const qsizetype at = found - begin;
        const qsizetype end = at + needle.size();
        // A match must not end before a combining mark of its last character.
        if (end >= text.size() || !QChar::isMark(codePointAt(text, end)))
            return true;
        from = at + 1;
    }
}

void KeywordIndex::addTerms(Slot slot, std::vector<TermVocabulary::TermID> terms, const QString& foldedText) {
    if (m_keepsTexts) {
        if (m_texts.size() <= slot)
            m_texts.resize(std::size_t(slot) + 1);
        QByteArray text = hasLoneSurrogate(foldedText) ? QByteArray() : foldedText.toUtf8();
        text.squeeze(); // conversion reserves room for the worst case; a library keeps many texts
        m_texts[slot] = std::move(text);
    }
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    if (!terms.empty() && m_firstPosting.size() <= terms.back()) {
        m_firstPosting.resize(std::size_t(terms.back()) + 1, kNoSlot);
        m_morePostings.resize(std::size_t(terms.back()) + 1);
    }
    for (const TermVocabulary::TermID term : terms) {
        if (m_firstPosting[term] == kNoSlot) {
            m_firstPosting[term] = slot;
        } else {
            m_firstPosting[term] |= kHasMore;
            m_morePostings[term].push_back(slot);
        }
    }
}

void KeywordIndex::orPostings(TermVocabulary::TermID term, SlotSet& out) const {
    if (term >= m_firstPosting.size() || m_firstPosting[term] == kNoSlot)
        return;
    const Slot first = m_firstPosting[term] & ~kHasMore;
    if (first < out.size())
        out.insert(first);
    if (!(m_firstPosting[term] & kHasMore))
        return;
    for (const Slot slot : m_morePostings[term]) {
        if (slot < out.size())
            out.insert(slot);
    }
}

void KeywordIndex::orPostings(const std::vector<TermVocabulary::TermID>& terms, SlotSet& out) const {
    for (std::size_t k = 0; k < terms.size(); ++k) {
        // Many matching terms are spread over a large table: ask for entries a little ahead.
        if (k + 16 < terms.size() && terms[k + 16] < m_firstPosting.size())
            __builtin_prefetch(&m_firstPosting[terms[k + 16]]);
        orPostings(terms[k], out);
    }
}

SlotSet KeywordIndex::find(const QString& pattern, std::size_t slotCount, bool* exact,
                           TermMatchMemo* memo) const {
    SlotSet result(slotCount);
    *exact = true;
    if (pattern.isEmpty())
        return result;
    const QList<QStringView> pieces = m_segmenter.pieces(pattern);

    if (pieces.size() == 1) {
        // No separator: the pattern matches inside single terms, and a term decides alone. In an
        // ASCII term any occurrence matches (ASCII holds no combining marks to stop a match
        // early); other terms are compared as the predicate would.
        std::vector<TermVocabulary::TermID> terms =
            memo ? memo->termsContaining(*m_vocabulary, pattern) : std::vector<TermVocabulary::TermID>();
        if (!memo)
            m_vocabulary->termsContaining(pattern, terms);
        m_vocabulary->keepTerms(terms, [&](QStringView term, bool ascii) {
            return ascii || PredicateStringMatcher::matchFolded(Predicate::Operator::Contains,
                                                                term.toString(), pattern);
        });
        orPostings(terms, result);
        return result;
    }

    // Candidates: documents that hold every piece in the position the pattern gives it. A piece
    // of one or two units narrows little (most documents hold a term that starts or ends with
    // it) while its terms may carry a large share of all postings: when the pattern has a longer
    // piece, the short end pieces are left to the check of the candidates' text.
    qsizetype longest = 0;
    for (const QStringView piece : pieces)
        longest = std::max(longest, piece.size());
    SlotSet candidates(slotCount, true);
    std::vector<TermVocabulary::TermID> found;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringView piece = pieces.at(i);
        const bool first = i == 0;
        const bool last = i == pieces.size() - 1;
        if (piece.isEmpty() || ((first || last) && piece.size() < 3 && longest >= 3))
            continue;
        const std::vector<TermVocabulary::TermID>* terms = &found;
        found.clear();
        if (first || last) {
            const auto kind = first ? TermMatchMemo::Kind::EndingWith : TermMatchMemo::Kind::StartingWith;
            if (memo)
                terms = &memo->terms(*m_vocabulary, kind, piece.toString());
            else if (first)
                m_vocabulary->termsEndingWith(piece, found);
            else
                m_vocabulary->termsStartingWith(piece, found);
        } else if (const auto term = m_vocabulary->find(piece)) {
            found.push_back(*term);
        }
        SlotSet holders(slotCount);
        orPostings(*terms, holders);
        candidates.intersect(holders);
        if (candidates.isEmpty())
            return candidates;
    }
    *exact = false;
    return candidates;
}

void KeywordIndex::compact(const std::vector<std::int64_t>& remap) {
    if (m_keepsTexts) {
        std::vector<QByteArray> texts;
        for (std::size_t old = 0; old < m_texts.size() && old < remap.size(); ++old) {
            if (remap[old] < 0)
                continue;
            if (texts.size() <= std::size_t(remap[old]))
                texts.resize(std::size_t(remap[old]) + 1);
            texts[std::size_t(remap[old])] = std::move(m_texts[old]);
        }
        m_texts.swap(texts);
    }
    std::vector<Slot> posting;
    for (std::size_t term = 0; term < m_firstPosting.size(); ++term) {
        if (m_firstPosting[term] == kNoSlot)
            continue;
        posting.clear();
        posting.push_back(m_firstPosting[term] & ~kHasMore);
        posting.insert(posting.end(), m_morePostings[term].begin(), m_morePostings[term].end());
        std::size_t kept = 0;
        for (const Slot old : posting) {
            if (old < remap.size() && remap[old] >= 0)
                posting[kept++] = Slot(remap[old]);
        }
        posting.resize(kept);
        m_firstPosting[term] = kept ? posting.front() | (kept > 1 ? kHasMore : 0) : kNoSlot;
        m_morePostings[term].assign(posting.begin() + (kept ? 1 : 0), posting.end());
        m_morePostings[term].shrink_to_fit();
    }
}

std::size_t KeywordIndex::memoryUsage() const {
    std::size_t bytes =
        m_firstPosting.capacity() * sizeof(Slot) + m_morePostings.capacity() * sizeof(std::vector<Slot>);
    for (const std::vector<Slot>& posting : m_morePostings)
        bytes += posting.capacity() * sizeof(Slot);
    bytes += m_texts.capacity() * sizeof(QByteArray);
    for (const QByteArray& text : m_texts)
        bytes += std::size_t(text.capacity());
    return bytes;
}
