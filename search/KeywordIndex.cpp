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

void KeywordIndex::squeeze() {
    m_texts.shrink_to_fit();
    m_asciiUnits.shrink_to_fit();
    m_firstPosting.shrink_to_fit();
    m_postingLists.shrink_to_fit();
    for (PostingBytes& list : m_postingLists)
        list.shrink();
    for (std::vector<Slot>& runSlots : m_runSlots)
        runSlots.shrink_to_fit();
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

void KeywordIndex::addRuns(Slot slot, const QString& foldedText) {
    const char16_t* data = reinterpret_cast<const char16_t*>(foldedText.constData());
    const qsizetype size = foldedText.size();
    std::vector<std::uint32_t> ids;
    for (qsizetype i = 0; i < size;) {
        if (!isRunUnit(data[i])) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && isRunUnit(data[end]))
            ++end;
        // Runs of one unit are not listed: one unit is answered by the ASCII units (or the
        // terms), and two or more separators lie in a run of at least that many.
        if (end - i < 2) {
            i = end;
            continue;
        }
        bool beforeMark = false;
        if (end < size) {
            char32_t next = data[end];
            if (QChar::isHighSurrogate(next) && end + 1 < size && QChar::isLowSurrogate(data[end + 1]))
                next = QChar::surrogateToUcs4(char16_t(next), data[end + 1]);
            beforeMark = QChar::isMark(next);
        }
        std::uint32_t id;
        if (end - i == 2 && data[i] < 0x80 && data[i + 1] < 0x80 && !beforeMark) {
            // Two ASCII units (`->`, `__`, `()`), the most common runs: a table by their units.
            if (m_pairRunIDs.empty())
                m_pairRunIDs.assign(128 * 128, 0);
            std::uint32_t& entry = m_pairRunIDs[std::size_t(data[i]) * 128 + data[i + 1]];
            if (entry == 0) {
                entry = std::uint32_t(m_runs.size()) + 1;
                m_runs.push_back(foldedText.mid(i, 2));
                m_runSlots.emplace_back();
            }
            id = entry - 1;
        } else {
            QString run = foldedText.mid(i, end - i);
            if (beforeMark)
                run.append(QChar(0x0301));
            auto it = m_runIDs.constFind(run);
            if (it == m_runIDs.constEnd()) {
                it = m_runIDs.insert(run, std::uint32_t(m_runs.size()));
                m_runs.push_back(run);
                m_runSlots.emplace_back();
            }
            id = it.value();
        }
        ids.push_back(id);
        i = end;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::uint32_t id : ids)
        m_runSlots[id].push_back(slot);
}

template <class F> SlotSet KeywordIndex::slotsWithRuns(std::size_t slotCount, F&& accept) const {
    SlotSet result(slotCount);
    for (std::size_t id = 0; id < m_runs.size(); ++id) {
        QStringView run(m_runs[id]);
        if (run.endsWith(QChar(0x0301)))
            run.chop(1);
        if (!accept(run, m_runs[id]))
            continue;
        for (const Slot slot : m_runSlots[id]) {
            if (slot < slotCount)
                result.insert(slot);
        }
    }
    return result;
}

void KeywordIndex::addTerms(Slot slot, std::vector<TermVocabulary::TermID> terms, const QString& foldedText) {
    if (m_keepsTexts)
        addRuns(slot, foldedText);
    {
        // The ASCII units that occur somewhere not followed by a combining mark: where a match of
        // the unit alone may end.
        AsciiUnits units;
        const char16_t* data = reinterpret_cast<const char16_t*>(foldedText.constData());
        const qsizetype size = foldedText.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t u = data[i];
            if (u >= 0x80)
                continue;
            if (i + 1 < size && data[i + 1] >= 0x80) {
                char32_t next = data[i + 1];
                if (QChar::isHighSurrogate(next) && i + 2 < size && QChar::isLowSurrogate(data[i + 2]))
                    next = QChar::surrogateToUcs4(char16_t(next), data[i + 2]);
                if (QChar::isMark(next))
                    continue;
            }
            (u < 64 ? units.low : units.high) |= std::uint64_t(1) << (u & 63);
        }
        if (m_asciiUnits.size() <= slot)
            m_asciiUnits.resize(std::size_t(slot) + 1);
        m_asciiUnits[slot] = units;
    }
    if (m_keepsTexts) {
        if (m_texts.size() <= slot)
            m_texts.resize(std::size_t(slot) + 1);
        QByteArray text = hasLoneSurrogate(foldedText) ? QByteArray() : foldedText.toUtf8();
        text.squeeze(); // conversion reserves room for the worst case; a library keeps many texts
        m_texts[slot] = std::move(text);
    }
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    if (!terms.empty() && m_firstPosting.size() <= terms.back())
        m_firstPosting.resize(std::size_t(terms.back()) + 1, kNoSlot);
    for (const TermVocabulary::TermID term : terms) {
        Slot& first = m_firstPosting[term];
        if (first == kNoSlot) {
            first = slot;
        } else if (first & kHasMore) {
            m_postingLists[first & ~kHasMore].append(slot);
        } else {
            PostingBytes list;
            list.append(first);
            list.append(slot);
            first = kHasMore | Slot(m_postingLists.size());
            m_postingLists.push_back(std::move(list));
        }
    }
}

void KeywordIndex::orPostings(TermVocabulary::TermID term, SlotSet& out) const {
    if (term >= m_firstPosting.size() || m_firstPosting[term] == kNoSlot)
        return;
    const Slot first = m_firstPosting[term];
    if (!(first & kHasMore)) {
        if (first < out.size())
            out.insert(first);
        return;
    }
    const std::size_t size = out.size();
    m_postingLists[first & ~kHasMore].forEach([&](Slot slot) {
        if (slot < size)
            out.insert(slot);
    });
}

void KeywordIndex::orPostings(const std::vector<TermVocabulary::TermID>& terms, SlotSet& out) const {
    const std::size_t count = terms.size();
    for (std::size_t k = 0; k < count; ++k) {
        // Many matching terms are spread over large tables, and the lists of those in several
        // documents over the heap: ask for the entries, then for the lists, a little ahead.
        if (k + 16 < count && terms[k + 16] < m_firstPosting.size())
            __builtin_prefetch(&m_firstPosting[terms[k + 16]]);
        if (k + 8 < count && terms[k + 8] < m_firstPosting.size() &&
            m_firstPosting[terms[k + 8]] != kNoSlot && (m_firstPosting[terms[k + 8]] & kHasMore))
            __builtin_prefetch(&m_postingLists[m_firstPosting[terms[k + 8]] & ~kHasMore]);
        if (k + 4 < count && terms[k + 4] < m_firstPosting.size() &&
            m_firstPosting[terms[k + 4]] != kNoSlot && (m_firstPosting[terms[k + 4]] & kHasMore))
            __builtin_prefetch(m_postingLists[m_firstPosting[terms[k + 4]] & ~kHasMore].address());
        orPostings(terms[k], out);
    }
}

SlotSet KeywordIndex::slotsHolding(const AsciiUnits& units, std::size_t slotCount) const {
    SlotSet result(slotCount);
    const std::size_t end = std::min(slotCount, m_asciiUnits.size());
    for (std::size_t slot = 0; slot < end; ++slot) {
        if (m_asciiUnits[slot].contains(units))
            result.insert(slot);
    }
    return result;
}

SlotSet KeywordIndex::find(const QString& pattern, std::size_t slotCount, bool* exact,
                           TermMatchMemo* memo) const {
    SlotSet result(slotCount);
    *exact = true;
    if (pattern.isEmpty())
        return result;
    // The ASCII units that any match holds not followed by a mark: those followed in the pattern
    // by another ASCII unit or ending it (where the text must not go on with a mark either).
    AsciiUnits patternUnits;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t u = pattern.at(i).unicode();
        if (u < 0x80 && (i + 1 == pattern.size() || pattern.at(i + 1).unicode() < 0x80))
            (u < 64 ? patternUnits.low : patternUnits.high) |= std::uint64_t(1) << (u & 63);
    }
    // One ASCII unit: exactly the documents where it occurs not followed by a mark.
    if (pattern.size() == 1 && pattern.at(0).unicode() < 0x80)
        return slotsHolding(patternUnits, slotCount);
    const QList<QStringView> pieces = m_segmenter.pieces(pattern);

    // Separators at either end of the pattern, when the runs are listed and the part holds no
    // white space (which ends a run).
    qsizetype firstTerm = 0;
    while (firstTerm < pattern.size() && !m_segmenter.isTermUnit(pattern.at(firstTerm).unicode()))
        ++firstTerm;
    auto runsCanAnswer = [&](QStringView part) {
        return m_keepsTexts && part.size() >= 2 &&
               std::none_of(part.begin(), part.end(), [](QChar c) { return c.isSpace(); });
    };
    if (firstTerm == pattern.size() && runsCanAnswer(pattern)) {
        // Separators alone: a match lies inside one run.
        return slotsWithRuns(slotCount, [&](QStringView, const QString& run) {
            return PredicateStringMatcher::matchFolded(Predicate::Operator::Contains, run, pattern);
        });
    }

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
    bool narrowed = false;
    // A run part of two or more separators narrows like a longer piece (`__i`: the documents
    // with a run ending in `__`), so short end pieces are then left to the text check too.
    if (const QStringView leading = QStringView(pattern).left(firstTerm); runsCanAnswer(leading)) {
        longest = std::max<qsizetype>(longest, 3);
        // The separators before the first term end a run (the last units before that term).
        candidates.intersect(
            slotsWithRuns(slotCount, [&](QStringView run, const QString&) { return run.endsWith(leading); }));
        narrowed = true;
    }
    qsizetype lastTerm = pattern.size() - 1;
    while (lastTerm >= 0 && !m_segmenter.isTermUnit(pattern.at(lastTerm).unicode()))
        --lastTerm;
    if (const QStringView trailing = QStringView(pattern).mid(lastTerm + 1); runsCanAnswer(trailing)) {
        longest = std::max<qsizetype>(longest, 3);
        candidates.intersect(slotsWithRuns(
            slotCount, [&](QStringView run, const QString&) { return run.startsWith(trailing); }));
        narrowed = true;
    }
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
        narrowed = true;
        if (candidates.isEmpty())
            return candidates;
    }
    // The documents must hold the pattern's ASCII units too: read for the candidates alone once
    // the pieces have narrowed them, else for every document.
    *exact = false;
    if (!narrowed)
        return slotsHolding(patternUnits, slotCount);
    const std::size_t withUnits = m_asciiUnits.size();
    candidates.forEach([&](std::size_t slot) {
        if (slot >= withUnits || !m_asciiUnits[slot].contains(patternUnits))
            candidates.remove(slot);
    });
    return candidates;
}

void KeywordIndex::compact(const std::vector<std::int64_t>& remap) {
    {
        std::vector<AsciiUnits> units;
        for (std::size_t old = 0; old < m_asciiUnits.size() && old < remap.size(); ++old) {
            if (remap[old] < 0)
                continue;
            if (units.size() <= std::size_t(remap[old]))
                units.resize(std::size_t(remap[old]) + 1);
            units[std::size_t(remap[old])] = m_asciiUnits[old];
        }
        m_asciiUnits.swap(units);
        for (std::vector<Slot>& runSlots : m_runSlots) {
            std::size_t kept = 0;
            for (const Slot old : runSlots) {
                if (old < remap.size() && remap[old] >= 0)
                    runSlots[kept++] = Slot(remap[old]);
            }
            runSlots.resize(kept);
        }
    }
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
    std::vector<PostingBytes> lists;
    for (std::size_t term = 0; term < m_firstPosting.size(); ++term) {
        Slot& first = m_firstPosting[term];
        if (first == kNoSlot)
            continue;
        if (!(first & kHasMore)) {
            first = first < remap.size() && remap[first] >= 0 ? Slot(remap[first]) : kNoSlot;
            continue;
        }
        PostingBytes kept;
        std::uint32_t keptCount = 0;
        Slot only = kNoSlot;
        m_postingLists[first & ~kHasMore].forEach([&](Slot old) {
            if (old < remap.size() && remap[old] >= 0) {
                only = Slot(remap[old]);
                kept.append(only);
                ++keptCount;
            }
        });
        if (keptCount <= 1) {
            first = only;
        } else {
            kept.shrink();
            first = kHasMore | Slot(lists.size());
            lists.push_back(std::move(kept));
        }
    }
    m_postingLists.swap(lists);
}

std::size_t KeywordIndex::memoryUsage() const {
    std::size_t bytes =
        m_firstPosting.capacity() * sizeof(Slot) + m_postingLists.capacity() * sizeof(PostingBytes);
    for (const PostingBytes& list : m_postingLists)
        bytes += list.heapBytes();
    bytes += m_asciiUnits.capacity() * sizeof(AsciiUnits);
    bytes += std::size_t(m_runIDs.capacity()) * 32 + m_pairRunIDs.capacity() * sizeof(std::uint32_t) +
             m_runs.capacity() * sizeof(QString) + m_runSlots.capacity() * sizeof(std::vector<Slot>);
    for (std::size_t id = 0; id < m_runs.size(); ++id)
        bytes +=
            std::size_t(m_runs[id].capacity()) * sizeof(QChar) + m_runSlots[id].capacity() * sizeof(Slot);
    return bytes + keptTextMemory();
}

std::size_t KeywordIndex::keptTextMemory() const {
    std::size_t bytes = m_texts.capacity() * sizeof(QByteArray);
    for (const QByteArray& text : m_texts)
        bytes += std::size_t(text.capacity());
    return bytes;
}
