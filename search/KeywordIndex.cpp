#include "search/KeywordIndex.h"

#include "platform/foundation/PredicateStringMatcher.h"

#include <algorithm>
#include <limits>
#include <type_traits>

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

// The code point at `at`, a surrogate pair read whole.
char32_t codePointAt(QStringView text, qsizetype at) {
    const char16_t unit = text.at(at).unicode();
    if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(at + 1).unicode());
    return unit;
}

constexpr std::uint8_t kGapBit = CodedText::kGapBit;
constexpr std::uint8_t kKindBits = CodedText::kKindBits;

// Where the joins of a text keep each separator (a seventh of the 256 bits of each side) and each
// letter or digit, by unit; -1 for the others.
struct JoinPlaces {
    std::array<std::int8_t, 128> separator{};
    std::array<std::int8_t, 128> unit{};
};
constexpr JoinPlaces joinPlaces = [] {
    JoinPlaces places;
    for (std::size_t u = 0; u < 128; ++u) {
        places.separator[u] = -1;
        places.unit[u] = -1;
    }
    const char separators[] = "_.-:>(/";
    for (std::int8_t k = 0; separators[k] != 0; ++k)
        places.separator[std::size_t(separators[k])] = k;
    for (std::int8_t k = 0; k < 10; ++k)
        places.unit[std::size_t('0' + k)] = k;
    for (std::int8_t k = 0; k < 26; ++k) {
        places.unit[std::size_t('a' + k)] = std::int8_t(10 + k);
        places.unit[std::size_t('A' + k)] = std::int8_t(10 + k);
    }
    return places;
}();

} // namespace

KeywordIndex::Joins KeywordIndex::Joins::of(QStringView folded, const TermSegmenter& segmenter,
                                            bool pattern) {
    Joins joins;
    const char16_t* data = folded.utf16();
    const qsizetype size = folded.size();
    // Whether a match may end before the unit at `next`: not before a combining mark. A pattern
    // asks for a pair only where it ends or goes on with an ASCII unit (never a mark).
    auto mayEndBefore = [&](qsizetype next) {
        if (next >= size || data[next] < 0x80)
            return true;
        return !pattern && !QChar::isMark(codePointAt(folded, next));
    };
    for (qsizetype i = 0; i + 1 < size; ++i) {
        const char16_t a = data[i];
        const char16_t b = data[i + 1];
        // (Most places hold none of the separators: they are passed over on the table alone.)
        if ((a | b) >= 0x80 || (joinPlaces.separator[a] & joinPlaces.separator[b]) < 0)
            continue;
        const bool termFirst = segmenter.isTermUnit(a);
        if (termFirst == segmenter.isTermUnit(b))
            continue;
        const int separator = joinPlaces.separator[termFirst ? b : a];
        const int unit = joinPlaces.unit[termFirst ? a : b];
        if (separator < 0 || unit < 0)
            continue;
        if (mayEndBefore(i + 2)) {
            const unsigned bit = (termFirst ? 0u : 256u) + unsigned(separator * 36 + unit);
            joins.bits[bit >> 6] |= std::uint64_t(1) << (bit & 63);
        }
        // The triples, hashed: letter, separator, letter (the separator alone between two
        // terms); two letters ending a term and the separator; the separator and two letters
        // beginning a term.
        auto addTriple = [&](std::uint32_t key) {
            const unsigned hashed = 512u + ((key * 2654435761u) >> 22);
            joins.bits[hashed >> 6] |= std::uint64_t(1) << (hashed & 63);
        };
        const qsizetype outer = termFirst ? i - 1 : i + 2; // the letter on the term's side
        if (outer >= 0 && outer < size && data[outer] < 0x80 && joinPlaces.unit[data[outer]] >= 0)
            addTriple(std::uint32_t((termFirst ? 1 : 2) * 9072 + (separator * 36 + unit) * 36 +
                                    joinPlaces.unit[data[outer]]));
        if (termFirst && i + 2 < size && data[i + 2] < 0x80 && joinPlaces.unit[data[i + 2]] >= 0)
            addTriple(std::uint32_t((separator * 36 + unit) * 36 + joinPlaces.unit[data[i + 2]]));
    }
    return joins;
}

bool KeywordIndex::Joins::decideAlone(QStringView folded, const TermSegmenter& segmenter) {
    if (folded.size() != 2 || folded[0].unicode() >= 0x80 || folded[1].unicode() >= 0x80)
        return false;
    const char16_t a = folded[0].unicode();
    const char16_t b = folded[1].unicode();
    const bool termFirst = segmenter.isTermUnit(a);
    return termFirst != segmenter.isTermUnit(b) && joinPlaces.separator[termFirst ? b : a] >= 0 &&
           joinPlaces.unit[termFirst ? a : b] >= 0;
}

KeywordIndex::KeywordIndex(Predicate::Options options, std::shared_ptr<TermVocabulary> vocabulary,
                           bool keepsTexts)
    : m_options(options), m_keepsTexts(keepsTexts),
      m_vocabulary(vocabulary ? std::move(vocabulary) : std::make_shared<TermVocabulary>()) {}

void KeywordIndex::addDocument(Slot slot, const QString& text) {
    const QString folded = PredicateStringMatcher::fold(text, m_options);
    addTerms(slot, m_vocabulary->internTerms(folded, m_segmenter), folded);
}

void KeywordIndex::squeeze() {
    m_streams.shrink_to_fit();
    m_gaps.squeeze();
    m_asciiUnits.shrink_to_fit();
    m_joins.shrink_to_fit();
    m_firstPosting.shrink_to_fit();
    m_runUnits.shrink_to_fit();
    m_runStarts.shrink_to_fit();
    m_runLists.shrink_to_fit();
    // The lists made or grown in the batch go into one buffer, in the order of their terms (and
    // runs): a search reads the lists of its terms in that order.
    if (m_postingLists.hasSideLists()) {
        PostingLists packed;
        packed.reserve(m_postingLists.bytesToPack());
        for (Slot& first : m_firstPosting) {
            if (first != kNoSlot && (first & kHasMore))
                first = kHasMore | packed.pack(m_postingLists, first & ~kHasMore);
        }
        packed.shrink();
        m_postingLists = std::move(packed);
    }
    if (m_runSlots.hasSideLists()) {
        PostingLists packed;
        packed.reserve(m_runSlots.bytesToPack());
        for (std::uint32_t& list : m_runLists) {
            if (list != PostingLists::kNoList)
                list = packed.pack(m_runSlots, list);
        }
        packed.shrink();
        m_runSlots = std::move(packed);
    }
    if (m_runBeforeSlots.hasSideLists()) {
        PostingLists packed;
        packed.reserve(m_runBeforeSlots.bytesToPack());
        for (auto& [before, list] : m_runBeforeLists) {
            if (list != PostingLists::kNoList)
                list = packed.pack(m_runBeforeSlots, list);
        }
        packed.shrink();
        m_runBeforeSlots = std::move(packed);
    }
}

void KeywordIndex::forgetText(Slot slot) {
    if (slot < m_streams.size())
        m_streams[slot] = CodedText();
}

std::size_t KeywordIndex::GapTable::hashOf(QStringView gap, bool beforeMark) {
    return qHash(gap, beforeMark ? std::size_t(0x2545F491u) : std::size_t(0x9E3779B9u));
}

std::optional<std::uint32_t> KeywordIndex::GapTable::find(QStringView gap, bool beforeMark) const {
    return m_ids.find(hashOf(gap, beforeMark),
                      [&](std::uint32_t id) { return bool(m_beforeMark[id]) == beforeMark && this->gap(id) == gap; });
}

std::uint32_t KeywordIndex::GapTable::intern(QStringView gap, bool beforeMark) {
    // Most runs are one ASCII unit or none: those are looked up by their unit.
    const bool short_ = !beforeMark && gap.size() <= 1 && (gap.isEmpty() || gap.at(0).unicode() < 0x80);
    const std::size_t shortIndex = gap.isEmpty() ? 0 : std::size_t(gap.at(0).unicode()) + 1;
    if (short_ && m_shortIDs[shortIndex] != 0)
        return m_shortIDs[shortIndex] - 1;
    const std::uint32_t id = internSlowly(gap, beforeMark);
    if (short_)
        m_shortIDs[shortIndex] = id + 1;
    return id;
}

std::uint32_t KeywordIndex::GapTable::internSlowly(QStringView gap, bool beforeMark) {
    if (const std::optional<std::uint32_t> known = find(gap, beforeMark))
        return *known;
    const std::uint32_t id = size();
    m_units.insert(m_units.end(), gap.utf16(), gap.utf16() + gap.size());
    m_starts.push_back(std::uint32_t(m_units.size()));
    m_beforeMark.push_back(beforeMark);
    m_useCounts.push_back(0);
    m_ids.insert(id, hashOf(gap, beforeMark),
                 [this](std::uint32_t other) { return hashOf(this->gap(other), m_beforeMark[other]); });
    return id;
}

void KeywordIndex::GapTable::squeeze() {
    m_units.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_beforeMark.shrink_to_fit();
    m_useCounts.shrink_to_fit();
}

std::size_t KeywordIndex::GapTable::memoryUsage() const {
    return m_units.capacity() * sizeof(char16_t) + m_starts.capacity() * sizeof(std::uint32_t) +
           m_beforeMark.capacity() + m_useCounts.capacity() * sizeof(std::uint32_t) +
           m_ids.memoryUsage();
}

void KeywordIndex::keepText(Slot slot, const std::vector<TermVocabulary::TermID>& terms,
                            const QString& foldedText) {
    if (m_streams.size() <= slot)
        m_streams.resize(std::size_t(slot) + 1);
    CodedText& stream = m_streams[slot];
    stream = CodedText();
    // Where a match may start or end around a lone surrogate is left to the snippet's text.
    if (hasLoneSurrogate(foldedText))
        return;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(terms.size() * 4 + 2);
    std::size_t longGaps = 0;
    std::vector<std::uint32_t> gaps;
    gaps.reserve(terms.size() + 1);
    const QStringView text(foldedText);
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    std::size_t next = 0;
    for (qsizetype i = 0;;) {
        const qsizetype start = i;
        while (i < size && !m_segmenter.isTermUnit(data[i]))
            ++i;
        const bool beforeMark = i < size && data[i] >= 0x80 && QChar::isMark(codePointAt(text, i));
        const std::uint32_t gap = m_gaps.intern(text.mid(start, i - start), beforeMark);
        CodedText::put(bytes, gap, kGapBit);
        gaps.push_back(gap);
        longGaps += gap >= 64;
        if (i == size)
            break;
        while (i < size && m_segmenter.isTermUnit(data[i]))
            ++i;
        if (next == terms.size())
            return; // not the terms of this text: the snippet is read instead
        CodedText::put(bytes, terms[next++], 0);
    }
    if (next != terms.size())
        return;
    stream = CodedText(bytes.data(), std::uint32_t(bytes.size()), std::uint32_t(terms.size()));
    for (const std::uint32_t gap : gaps)
        m_gaps.countUse(gap);
    ++m_keptCounts.texts;
    m_keptCounts.terms += terms.size();
    m_keptCounts.gaps += terms.size() + 1;
    m_keptCounts.longGaps += longGaps;
}

std::size_t KeywordIndex::documentEstimate(TermVocabulary::TermID term) const {
    if (term >= m_firstPosting.size() || m_firstPosting[term] == kNoSlot)
        return 0;
    const Slot first = m_firstPosting[term];
    if (!(first & kHasMore))
        return 1;
    // The slots of a list take a byte or two each; a short list has a few.
    const std::size_t bytes = m_postingLists.byteSize(first & ~kHasMore);
    return bytes > 16 ? bytes : 8;
}

KeywordIndex::KeptPattern KeywordIndex::keptTextPattern(const QString& pattern, TermMatchMemo* memo) const {
    using State = KeptPattern::State;
    using Step = KeptPattern::Step;
    using TermID = TermVocabulary::TermID;
    KeptPattern kept;
    // Around a lone surrogate the pattern might match half a character: the snippet decides.
    if (!m_keepsTexts || hasLoneSurrogate(pattern))
        return kept;
    kept.m_state = State::Never;
    if (pattern.isEmpty())
        return kept; // contained in nothing, as CONTAINS decides
    kept.m_joins = Joins::ofPattern(pattern, m_segmenter).wanted();

    // The pattern is p0 s1 p1 … sk pk: maximal runs of separators s and the pieces between them,
    // of which only the first and the last may be empty.
    std::vector<QStringView> pieces;
    std::vector<QStringView> runs;
    {
        const QStringView units(pattern);
        const qsizetype size = units.size();
        for (qsizetype i = 0;;) {
            qsizetype start = i;
            while (i < size && m_segmenter.isTermUnit(units.at(i).unicode()))
                ++i;
            pieces.push_back(units.mid(start, i - start));
            if (i == size)
                break;
            start = i;
            while (i < size && !m_segmenter.isTermUnit(units.at(i).unicode()))
                ++i;
            runs.push_back(units.mid(start, i - start));
            if (i == size) {
                pieces.push_back(QStringView());
                break;
            }
        }
    }
    const std::size_t vocabularyWords = (m_vocabulary->size() + 63) / 64;
    if (runs.empty()) {
        kept.m_inOneTerm = true;
        kept.m_piece = pattern;
        kept.m_decided.assign(vocabularyWords, 0);
        kept.m_containing.assign(vocabularyWords, 0);
        kept.m_state = State::Check;
        return kept;
    }

    auto setBit = [](std::vector<std::uint64_t>& bits, std::uint32_t id) {
        if (bits.size() <= id >> 6)
            bits.resize(std::size_t(id >> 6) + 1, 0);
        bits[id >> 6] |= std::uint64_t(1) << (id & 63);
    };
    auto termStep = [&](const std::vector<TermID>& ids) {
        Step step;
        if (ids.size() <= 512) {
            step.makeTable(ids);
        } else {
            step.bits.assign(vocabularyWords, 0);
            for (const TermID id : ids)
                setBit(step.bits, id);
        }
        step.many = ids.size() > 4096;
        for (const TermID id : ids)
            step.notePair(id);
        if (!step.many) {
            for (const TermID id : ids) {
                step.note(id);
                step.useEstimate += documentEstimate(id);
            }
        }
        return step;
    };

    std::vector<Step>& steps = kept.m_steps;
    if (const QStringView first = pieces.front(); !first.isEmpty()) {
        // The first piece ends the term before the first run.
        std::vector<TermID> found;
        const std::vector<TermID>* ids = &found;
        if (memo)
            ids = &memo->terms(*m_vocabulary, TermMatchMemo::Kind::EndingWith, first.toString());
        else
            m_vocabulary->termsEndingWith(first, found);
        if (ids->empty())
            return kept;
        steps.push_back(termStep(*ids));
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const QStringView run = runs[r];
        const bool pieceBefore = !pieces[r].isEmpty();
        const bool pieceAfter = !pieces[r + 1].isEmpty();
        Step step;
        step.gap = true;
        step.bits.assign((std::size_t(m_gaps.size()) + 63) / 64, 0);
        bool fitting = false;
        auto take = [&](std::uint32_t id) {
            setBit(step.bits, id);
            step.note(id);
            step.notePair(id);
            step.useEstimate += m_gaps.useCount(id);
            fitting = true;
        };
        if (pieceBefore && pieceAfter) {
            // Between two pieces: the whole run, whatever the term after it starts with.
            for (const bool beforeMark : {false, true}) {
                if (const auto id = m_gaps.find(run, beforeMark))
                    take(*id);
            }
        } else if (pieceBefore) {
            // The pattern ends with the run: the text's run starts with it, and the match may not
            // end before a combining mark (separators are never one, the term after the run may
            // start with one).
            m_gaps.forEachWithPiece(run, false, [&](std::uint32_t id) {
                if (m_gaps.gap(id).size() > run.size() || !m_gaps.beforeMark(id))
                    take(id);
            });
        } else if (pieceAfter) {
            m_gaps.forEachWithPiece(run, true, take); // the pattern starts with the run
        } else {
            // Separators alone: inside one run, the same end rule.
            for (std::uint32_t id = 0; id < m_gaps.size(); ++id) {
                const QStringView gap = m_gaps.gap(id);
                const qsizetype at = gap.indexOf(run);
                if (at >= 0 && (at + run.size() < gap.size() || !m_gaps.beforeMark(id)))
                    take(id);
            }
        }
        if (!fitting)
            return kept;
        steps.push_back(std::move(step));
        if (r + 1 < runs.size()) {
            // A piece between two runs is a whole term.
            const std::optional<TermID> id = m_vocabulary->find(pieces[r + 1]);
            if (!id)
                return kept;
            Step inner;
            inner.exact = true;
            inner.id = *id;
            inner.note(*id);
            inner.useEstimate = documentEstimate(*id);
            steps.push_back(std::move(inner));
        }
    }
    if (const QStringView last = pieces.back(); !last.isEmpty()) {
        // The last piece starts the term after the last run, and the term may not go on with a
        // combining mark there.
        std::vector<TermID> ids;
        if (memo)
            ids = memo->terms(*m_vocabulary, TermMatchMemo::Kind::StartingWith, last.toString());
        else
            m_vocabulary->termsStartingWith(last, ids);
        m_vocabulary->keepTerms(ids, [&](QStringView term, bool ascii) {
            return ascii || term.size() == last.size() || !QChar::isMark(codePointAt(term, last.size()));
        });
        if (ids.empty())
            return kept;
        steps.push_back(termStep(ids));
    }

    // The anchor: the step that costs least to look for, counting how many ids are read whole
    // (the hits, about ten times the cost of a byte looked at) and how many are tried on their
    // last bytes only. The last bytes of the ids that fit are looked for 16 at a time when there
    // are at most 8 (the runs coded in more than one byte, rare, may all be tried); otherwise every
    // id of the step's kind is tried.
    const double texts = double(std::max<std::size_t>(1, m_keptCounts.texts));
    const double termsPerText = double(m_keptCounts.terms) / texts;
    const double gapsPerText = double(m_keptCounts.gaps) / texts;
    const double longGapsPerText = double(m_keptCounts.longGaps) / texts;
    constexpr double kHit = 10;
    double best = std::numeric_limits<double>::max();
    for (std::size_t j = 0; j < steps.size(); ++j) {
        const Step& step = steps[j];
        const double ofKind = step.gap ? gapsPerText : termsPerText;
        // Term estimates count texts; a term met in a text is met there about twice.
        const double hits =
            step.many ? ofKind : double(step.useEstimate) * (step.gap ? 1 : 2) / texts;
        const bool everyMulti = step.multi.size() > 8;
        const bool selective = !step.many && step.single.size() <= 8 && (step.gap || !everyMulti);
        // A hit whose neighbour is tried on its last bytes first is mostly left after those.
        const bool neighbourTried = (j > 0 && !steps[j - 1].pairs.empty()) ||
                                    (j + 1 < steps.size() && !steps[j + 1].pairs.empty());
        double cost;
        if (selective)
            cost = (neighbourTried ? 2 : kHit) * std::min(hits, ofKind) + (everyMulti ? longGapsPerText : 0);
        else if (!step.pairs.empty())
            cost = ofKind + kHit * std::min(hits, ofKind);
        else
            cost = kHit * ofKind;
        if (cost < best) {
            best = cost;
            kept.m_anchor = j;
            kept.m_anchorEvery = !selective;
            kept.m_anchorEveryMulti = selective && everyMulti;
            kept.m_anchorSingle = selective ? step.single : std::vector<std::uint8_t>();
            kept.m_anchorMulti = selective && !everyMulti ? step.multi : std::vector<std::uint8_t>();
        }
    }
    kept.m_state = State::Check;
    return kept;
}

std::optional<bool> KeywordIndex::keptTextContains(Slot slot, const KeptPattern& pattern, std::uint32_t from,
                                                   std::uint32_t* found) const {
    if (pattern.m_state == KeptPattern::State::Unknown || slot >= m_streams.size() ||
        m_streams[slot].size() == 0)
        return std::nullopt;
    if (pattern.m_state == KeptPattern::State::Never ||
        (!pattern.m_joins.empty() && slot < m_joins.size() && !m_joins[slot].holds(pattern.m_joins)))
        return false;
    // (The place begins an id, so the ids from there read as they do from the start.)
    const std::uint32_t size = m_streams[slot].size();
    if (from >= size)
        from = 0;
    std::size_t start = 0;
    const bool contains = streamContains(m_streams[slot].data() + from, size - from, pattern, start);
    if (contains && found)
        *found = from + std::uint32_t(start);
    return contains;
}

bool KeywordIndex::streamContains(const std::uint8_t* bytes, std::size_t size, const KeptPattern& pattern,
                                  std::size_t& foundStart) const {
    if (pattern.m_inOneTerm) {
        // Terms decided before answer at once; the others are read from the vocabulary together.
        // (An occurrence starts in its term: at the first term that contains the piece, or at an
        // undecided one before it.)
        std::vector<TermVocabulary::TermID>& pending = pattern.m_pending;
        pending.clear();
        std::vector<std::uint64_t>& decided = pattern.m_decided;
        std::vector<std::uint64_t>& containing = pattern.m_containing;
        std::size_t firstPending = 0;
        for (std::size_t at = 0; at < size;) {
            const std::size_t termStart = at;
            const std::uint32_t id = CodedText::read(bytes, at);
            if (bytes[at - 1] & kGapBit)
                continue;
            const std::size_t word = id >> 6;
            const std::uint64_t bit = std::uint64_t(1) << (id & 63);
            if (word < decided.size() && (decided[word] & bit)) {
                if (containing[word] & bit) {
                    foundStart = pending.empty() ? termStart : firstPending;
                    return true;
                }
            } else {
                if (pending.empty())
                    firstPending = termStart;
                pending.push_back(id);
            }
        }
        if (pending.empty())
            return false;
        foundStart = firstPending;
        std::sort(pending.begin(), pending.end());
        pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
        if (decided.size() <= pending.back() >> 6) {
            decided.resize(std::size_t(pending.back() >> 6) + 1, 0);
            containing.resize(decided.size(), 0);
        }
        bool found = false;
        const QString& piece = pattern.m_piece;
        m_vocabulary->forEachTerm(pending, [&](TermVocabulary::TermID id, QStringView term, bool ascii) {
            // In an ASCII term any occurrence matches; in others it may not end before a mark.
            const bool contains = ascii ? term.contains(piece)
                                        : PredicateStringMatcher::matchFolded(Predicate::Operator::Contains,
                                                                              term.toString(), piece);
            decided[id >> 6] |= std::uint64_t(1) << (id & 63);
            if (contains) {
                containing[id >> 6] |= std::uint64_t(1) << (id & 63);
                found = true;
            }
        });
        return found;
    }

    using Step = KeptPattern::Step;
    const std::vector<Step>& steps = pattern.m_steps;
    const std::size_t anchor = pattern.m_anchor;
    const Step& anchorStep = steps[anchor];
    const std::uint8_t kind = anchorStep.gap ? kGapBit : 0;
    // Whether an occurrence has its anchor step in the id whose last byte is at `end`: the steps
    // before it are read backwards from there, those after it forwards.
    // (`known`: the byte is a whole id that fits.)
    auto occursAt = [&](std::size_t end, bool known) __attribute__((always_inline)) {
        std::size_t start = end;
        if (!known) {
            if ((bytes[end] & kKindBits) != kind || !anchorStep.fits(CodedText::endingAt(bytes, end, start)))
                return false;
        }
        // Each neighbour is tried on its last bytes before it is read whole.
        for (std::size_t j = anchor; j-- > 0;) {
            if (start == 0 || !steps[j].mayFit(bytes, start - 1))
                return false;
            std::size_t before;
            if (!steps[j].fits(CodedText::endingAt(bytes, start - 1, before)))
                return false;
            start = before;
        }
        std::size_t at = end + 1;
        for (std::size_t j = anchor + 1; j < steps.size(); ++j) {
            if (at >= size)
                return false;
            std::size_t last = at;
            while (bytes[last] & 0x80)
                ++last;
            if (!steps[j].mayFit(bytes, last) || !steps[j].fits(CodedText::read(bytes, at)))
                return false;
        }
        foundStart = start;
        return true;
    };
    // The anchor's hits: the last bytes of its ids, told apart by whether the byte before ends
    // an id (an id of one byte) or goes on (of more).
    const std::vector<std::uint8_t>& single = pattern.m_anchorSingle;
    const std::vector<std::uint8_t>& multi = pattern.m_anchorMulti;
    const bool every = pattern.m_anchorEvery;
    const bool everyMulti = pattern.m_anchorEveryMulti;
    const bool tryPairs = !anchorStep.pairs.empty();
    // Whether the byte at `at` is the last of an id the anchor looks for, read whole if so.
    auto tryAt = [&](std::size_t at) {
        const std::uint8_t byte = bytes[at];
        const std::uint8_t before = at > 0 ? bytes[at - 1] : 0;
        const bool afterMore = before & 0x80;
        bool hit;
        if (every || (afterMore && everyMulti))
            hit = (byte & kKindBits) == kind && anchorStep.mayFit(bytes, at);
        else if (!afterMore)
            return std::find(single.begin(), single.end(), byte) != single.end() && occursAt(at, true);
        else
            hit = std::find(multi.begin(), multi.end(), byte) != multi.end();
        return hit && occursAt(at, false);
    };
    if (size == 0)
        return false;
    if (tryAt(0))
        return true;
    std::size_t i = 1;
#ifdef __SSE2__
    {
        __m128i singles[8];
        __m128i multis[8];
        for (std::size_t k = 0; k < single.size(); ++k)
            singles[k] = _mm_set1_epi8(char(single[k]));
        for (std::size_t k = 0; k < multi.size(); ++k)
            multis[k] = _mm_set1_epi8(char(multi[k]));
        const __m128i kindBits = _mm_set1_epi8(char(kKindBits));
        const __m128i kindValue = _mm_set1_epi8(char(kind));
        auto anyOf = [](__m128i block, const __m128i* values, std::size_t count) {
            __m128i hits = _mm_setzero_si128();
            for (std::size_t k = 0; k < count; ++k)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, values[k]));
            return unsigned(_mm_movemask_epi8(hits));
        };
        for (; i + 16 <= size; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const unsigned ofKind =
                every || everyMulti
                    ? unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(block, kindBits), kindValue)))
                    : 0;
            unsigned singleHits = 0; // a whole id that fits
            unsigned exactHits = 0;  // the last byte of an id that may fit
            unsigned maybeHits = 0;  // the same, its last bytes tried first
            if (every) {
                maybeHits = ofKind;
            } else {
                // The bytes before these: a high bit set goes on into the byte after.
                const unsigned afterMore = unsigned(
                    _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i - 1))));
                singleHits = anyOf(block, singles, single.size()) & ~afterMore;
                if (everyMulti)
                    maybeHits = ofKind & afterMore;
                else if (!multi.empty())
                    exactHits |= anyOf(block, multis, multi.size()) & afterMore;
            }
            if (tryPairs) {
                for (unsigned mask = maybeHits; mask; mask &= mask - 1) {
                    const std::size_t at = i + std::size_t(__builtin_ctz(mask));
                    if (!anchorStep.mayFit(bytes, at))
                        maybeHits &= ~(1u << __builtin_ctz(mask));
                }
            }
            // In the order of the text, so that the occurrence found is the first.
            for (unsigned mask = singleHits | exactHits | maybeHits; mask; mask &= mask - 1) {
                const unsigned bit = unsigned(__builtin_ctz(mask));
                if (occursAt(i + bit, (singleHits >> bit) & 1u))
                    return true;
            }
        }
    }
#endif
    for (; i < size; ++i) {
        if (tryAt(i))
            return true;
    }
    return false;
}
void KeywordIndex::addRuns(Slot slot, const QString& foldedText) {
    const char16_t* data = reinterpret_cast<const char16_t*>(foldedText.constData());
    const qsizetype size = foldedText.size();
    std::vector<std::uint64_t> befores;
    std::vector<std::uint32_t> ids;
    std::vector<char16_t> key;
    for (qsizetype i = 0; i < size;) {
        if (!isRunUnit(data[i])) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && isRunUnit(data[end]))
            ++end;
        // Runs of one ASCII unit are not listed: that unit is answered by the ASCII units, and
        // two or more separators lie in a run of at least that many. A lone separator beyond
        // ASCII (a typographic quote or dash of prose) is listed: the ASCII units know nothing of
        // it, and only its list spares reading every text for it.
        if (end - i < 2 && data[i] < 0x80) {
            // Where one meets a term starting with an ASCII unit (`'r`, `"s`), the documents are
            // listed by that unit all the same, but for the separators whose joins decide that
            // already.
            if (end < size && data[end] < 0x80 && m_segmenter.isTermUnit(data[end]) &&
                joinPlaces.separator[data[i]] < 0) {
                if (m_singleRunIDs.empty())
                    m_singleRunIDs.assign(128, 0);
                std::uint32_t& entry = m_singleRunIDs[data[i]];
                if (entry == 0)
                    entry = addRun(QStringView(data + i, 1)) + 1;
                const bool markAfter =
                    end + 1 < size && data[end + 1] >= 0x80 && QChar::isMark(codePointAt(foldedText, end + 1));
                befores.push_back(runBeforeKey(entry - 1, data[end], markAfter));
            }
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
            if (entry == 0)
                entry = addRun(QStringView(data + i, 2)) + 1;
            id = entry - 1;
        } else {
            key.assign(data + i, data + end);
            if (beforeMark)
                key.push_back(0x0301);
            const QStringView run(key.data(), qsizetype(key.size()));
            const std::size_t hash = qHash(run);
            const std::optional<std::uint32_t> known =
                m_runIDs.find(hash, [&](std::uint32_t other) { return this->run(other) == run; });
            if (known) {
                id = *known;
            } else {
                id = addRun(run);
                m_runIDs.insert(id, hash, [this](std::uint32_t other) { return qHash(this->run(other)); });
            }
        }
        if (end < size && data[end] < 0x80 && m_segmenter.isTermUnit(data[end])) {
            const bool markAfter =
                end + 1 < size && data[end + 1] >= 0x80 && QChar::isMark(codePointAt(foldedText, end + 1));
            befores.push_back(runBeforeKey(id, data[end], markAfter));
        }
        ids.push_back(id);
        i = end;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const std::uint32_t id : ids)
        m_runLists[id] = m_runSlots.append(m_runLists[id], slot);
    std::sort(befores.begin(), befores.end());
    befores.erase(std::unique(befores.begin(), befores.end()), befores.end());
    for (const std::uint64_t before : befores) {
        const auto [at, added] = m_runBeforeLists.try_emplace(before, PostingLists::kNoList);
        at->second = m_runBeforeSlots.append(at->second, slot);
    }
}

std::uint32_t KeywordIndex::addRun(QStringView units) {
    const std::uint32_t id = runCount();
    m_runUnits.insert(m_runUnits.end(), units.utf16(), units.utf16() + units.size());
    m_runStarts.push_back(std::uint32_t(m_runUnits.size()));
    m_runLists.push_back(PostingLists::kNoList);
    return id;
}

template <class F> SlotSet KeywordIndex::slotsWithRuns(std::size_t slotCount, F&& accept) const {
    SlotSet result(slotCount);
    for (std::uint32_t id = 0; id < runCount(); ++id) {
        if (m_runLists[id] == PostingLists::kNoList)
            continue; // its slots all went in a compaction
        const QStringView whole = run(id);
        QStringView bare = whole;
        if (bare.endsWith(QChar(0x0301)))
            bare.chop(1);
        // The run as a string without a copy, for the matcher's sake.
        if (!accept(bare, QString::fromRawData(reinterpret_cast<const QChar*>(whole.utf16()), whole.size())))
            continue;
        m_runSlots.forEach(m_runLists[id], [&](Slot slot) {
            if (slot < slotCount)
                result.insert(slot);
        });
    }
    return result;
}

template <class F>
SlotSet KeywordIndex::slotsWithRunsBefore(std::size_t slotCount, char16_t next, bool markAfter,
                                          F&& accept) const {
    SlotSet result(slotCount);
    for (std::uint32_t id = 0; id < runCount(); ++id) {
        const QStringView whole = run(id);
        // A run before a combining mark is never before a term starting with an ASCII unit.
        if (whole.endsWith(QChar(0x0301)) || !accept(whole))
            continue;
        const auto at = m_runBeforeLists.find(runBeforeKey(id, next, markAfter));
        if (at == m_runBeforeLists.end() || at->second == PostingLists::kNoList)
            continue;
        m_runBeforeSlots.forEach(at->second, [&](Slot slot) {
            if (slot < slotCount)
                result.insert(slot);
        });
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
        if (m_joins.size() <= slot)
            m_joins.resize(std::size_t(slot) + 1);
        m_joins[slot] = Joins::ofText(foldedText, m_segmenter);
        keepText(slot, terms, foldedText);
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
            first = kHasMore | m_postingLists.append(first & ~kHasMore, slot);
        } else {
            const std::uint32_t list = m_postingLists.append(PostingLists::kNoList, first);
            first = kHasMore | m_postingLists.append(list, slot);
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
    m_postingLists.forEach(first & ~kHasMore, [&](Slot slot) {
        if (slot < size)
            out.insert(slot);
    });
}

void KeywordIndex::orPostings(const std::vector<TermVocabulary::TermID>& terms, SlotSet& out) const {
    const std::size_t count = terms.size();
    for (std::size_t k = 0; k < count; ++k) {
        // Many matching terms are spread over a large table, and the lists of those in several
        // documents over a large buffer: ask for the entries, then for the lists, a little ahead.
        if (k + 16 < count && terms[k + 16] < m_firstPosting.size())
            __builtin_prefetch(&m_firstPosting[terms[k + 16]]);
        if (k + 8 < count && terms[k + 8] < m_firstPosting.size() &&
            m_firstPosting[terms[k + 8]] != kNoSlot && (m_firstPosting[terms[k + 8]] & kHasMore))
            __builtin_prefetch(m_postingLists.address(m_firstPosting[terms[k + 8]] & ~kHasMore));
        orPostings(terms[k], out);
    }
}

std::optional<double> KeywordIndex::postingBytes(const QString& pattern, TermMatchMemo* memo) const {
    if (pattern.isEmpty() ||
        !std::all_of(pattern.begin(), pattern.end(), [&](QChar c) { return m_segmenter.isTermUnit(c.unicode()); }))
        return std::nullopt;
    std::vector<TermVocabulary::TermID> found;
    const std::vector<TermVocabulary::TermID>* terms = &found;
    if (memo)
        terms = &memo->termsContaining(*m_vocabulary, pattern);
    else
        m_vocabulary->termsContaining(pattern, found);
    // (Each term's list lies in an entry of its own over a large table: a sample of them.)
    const std::size_t step = std::max<std::size_t>(1, terms->size() / 1024);
    double bytes = 0;
    for (std::size_t k = 0; k < terms->size(); k += step)
        bytes += double(documentEstimate((*terms)[k]));
    return bytes * double(step);
}

double KeywordIndex::keptTextBytes(const SlotSet& candidates) const {
    const std::size_t count = candidates.count();
    if (count == 0)
        return 0;
    const std::size_t step = std::max<std::size_t>(1, count / 64);
    std::size_t seen = 0;
    std::size_t sampled = 0;
    double bytes = 0;
    candidates.forEach([&](std::size_t slot) {
        if (seen++ % step != 0)
            return;
        ++sampled;
        bytes += slot < m_streams.size() ? double(m_streams[slot].size()) : 0.0;
    });
    return bytes * double(count) / double(sampled);
}

SlotSet KeywordIndex::slotsHolding(const AsciiUnits& units, const Joins::Wanted& joins,
                                   std::size_t slotCount) const {
    SlotSet result(slotCount);
    const std::size_t end = std::min(slotCount, m_asciiUnits.size());
    for (std::size_t slot = 0; slot < end; ++slot) {
        if (mayHold(slot, units, joins))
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
    // One ASCII unit: exactly the documents where it occurs not followed by a mark. A letter or
    // digit beside a common separator: those where the two meet so.
    if (pattern.size() == 1 && pattern.at(0).unicode() < 0x80)
        return slotsHolding(patternUnits, Joins::Wanted(), slotCount);
    if (m_keepsTexts && Joins::decideAlone(pattern, m_segmenter)) {
        // The joins keep letters without their case: an index that matches case checks its
        // candidates for a letter.
        if (!m_options.testFlag(Predicate::Option::CaseInsensitive) &&
            std::any_of(pattern.begin(), pattern.end(), [](QChar c) { return c.isLetter(); }))
            *exact = false;
        return slotsHolding(AsciiUnits(), Joins::ofPattern(pattern, m_segmenter).wanted(), slotCount);
    }
    const QList<QStringView> pieces = m_segmenter.pieces(pattern);

    // Separators at either end of the pattern, when the runs are listed and the part holds no
    // white space (which ends a run).
    qsizetype firstTerm = 0;
    while (firstTerm < pattern.size() && !m_segmenter.isTermUnit(pattern.at(firstTerm).unicode()))
        ++firstTerm;
    // (Runs of one unit are listed when it is beyond ASCII.)
    auto runsCanAnswer = [&](QStringView part) {
        return m_keepsTexts && (part.size() >= 2 || (part.size() == 1 && part.at(0).unicode() >= 0x80)) &&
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
    // (One ASCII separator is listed only by the unit after it, and not those of the joins.)
    const QStringView leading = QStringView(pattern).left(firstTerm);
    const bool loneAsciiBefore = m_keepsTexts && leading.size() == 1 && leading.at(0).unicode() < 0x80 &&
                                 isRunUnit(leading.at(0).unicode()) &&
                                 joinPlaces.separator[leading.at(0).unicode()] < 0 &&
                                 firstTerm < pattern.size() && pattern.at(firstTerm).unicode() < 0x80;
    if (runsCanAnswer(leading) || loneAsciiBefore) {
        longest = std::max<qsizetype>(longest, 3);
        // The separators before the first term end a run (the last units before that term), and
        // the run is followed by that term's first unit.
        // (A match may not end before a combining mark: where it ends with that unit, the unit must
        // not be followed by one in the text; else it is followed there as in the pattern.)
        const char16_t next = pattern.at(firstTerm).unicode();
        if (next < 0x80) {
            const bool markAfter =
                firstTerm + 1 < pattern.size() && QChar::isMark(codePointAt(pattern, firstTerm + 1));
            SlotSet holders = slotsWithRunsBefore(slotCount, next, markAfter,
                                                  [&](QStringView run) { return run.endsWith(leading); });
            // Separators and one unit (`__v`): exactly the documents with such a run before it.
            if (firstTerm + 1 == pattern.size())
                return holders;
            candidates.intersect(holders);
        } else {
            candidates.intersect(slotsWithRuns(
                slotCount, [&](QStringView run, const QString&) { return run.endsWith(leading); }));
        }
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
    // (And where texts are kept, its joins.)
    *exact = false;
    const Joins::Wanted patternJoins = m_keepsTexts ? Joins::ofPattern(pattern, m_segmenter).wanted() : Joins::Wanted();
    if (!narrowed)
        return slotsHolding(patternUnits, patternJoins, slotCount);
    candidates.forEach([&](std::size_t slot) {
        if (!mayHold(slot, patternUnits, patternJoins))
            candidates.remove(slot);
    });
    return candidates;
}

void KeywordIndex::compact(const std::vector<std::int64_t>& remap) {
    // A table by slot, its entries moved to their new slots.
    auto renumber = [&](auto& bySlot) {
        std::remove_reference_t<decltype(bySlot)> moved;
        for (std::size_t old = 0; old < bySlot.size() && old < remap.size(); ++old) {
            if (remap[old] < 0)
                continue;
            if (moved.size() <= std::size_t(remap[old]))
                moved.resize(std::size_t(remap[old]) + 1);
            moved[std::size_t(remap[old])] = bySlot[old];
        }
        bySlot.swap(moved);
    };
    renumber(m_asciiUnits);
    renumber(m_joins);
    // The lists are packed anew with the slots kept.
    std::vector<Slot> kept;
    auto keep = [&](const PostingLists& lists, std::uint32_t list) {
        kept.clear();
        lists.forEach(list, [&](Slot old) {
            if (old < remap.size() && remap[old] >= 0)
                kept.push_back(Slot(remap[old]));
        });
    };
    {
        PostingLists runSlots;
        for (std::uint32_t& list : m_runLists) {
            if (list == PostingLists::kNoList)
                continue;
            keep(m_runSlots, list);
            list = kept.empty() ? PostingLists::kNoList : runSlots.pack(kept);
        }
        runSlots.shrink();
        m_runSlots = std::move(runSlots);
        PostingLists beforeSlots;
        for (auto at = m_runBeforeLists.begin(); at != m_runBeforeLists.end();) {
            if (at->second != PostingLists::kNoList)
                keep(m_runBeforeSlots, at->second);
            if (at->second == PostingLists::kNoList || kept.empty()) {
                at = m_runBeforeLists.erase(at);
                continue;
            }
            at->second = beforeSlots.pack(kept);
            ++at;
        }
        beforeSlots.shrink();
        m_runBeforeSlots = std::move(beforeSlots);
    }
    if (m_keepsTexts) {
        std::vector<CodedText> streams;
        for (std::size_t old = 0; old < m_streams.size() && old < remap.size(); ++old) {
            if (remap[old] < 0)
                continue;
            if (streams.size() <= std::size_t(remap[old]))
                streams.resize(std::size_t(remap[old]) + 1);
            streams[std::size_t(remap[old])] = std::move(m_streams[old]);
        }
        m_streams.swap(streams);
    }
    PostingLists lists;
    lists.reserve(m_postingLists.bytesToPack());
    for (Slot& first : m_firstPosting) {
        if (first == kNoSlot)
            continue;
        if (!(first & kHasMore)) {
            first = first < remap.size() && remap[first] >= 0 ? Slot(remap[first]) : kNoSlot;
            continue;
        }
        keep(m_postingLists, first & ~kHasMore);
        if (kept.size() <= 1)
            first = kept.empty() ? kNoSlot : kept.front();
        else
            first = kHasMore | lists.pack(kept);
    }
    lists.shrink();
    m_postingLists = std::move(lists);
}

std::size_t KeywordIndex::memoryUsage() const {
    std::size_t bytes = m_firstPosting.capacity() * sizeof(Slot) + m_postingLists.memoryUsage();
    bytes += m_asciiUnits.capacity() * sizeof(AsciiUnits) + m_joins.capacity() * sizeof(Joins);
    bytes += m_runUnits.capacity() * sizeof(char16_t) + m_runStarts.capacity() * sizeof(std::uint32_t) +
             m_runIDs.memoryUsage() +
             (m_pairRunIDs.capacity() + m_singleRunIDs.capacity()) * sizeof(std::uint32_t) +
             m_runLists.capacity() * sizeof(std::uint32_t) + m_runSlots.memoryUsage() +
             m_runBeforeLists.bucket_count() * sizeof(void*) +
             m_runBeforeLists.size() * (sizeof(std::uint64_t) + sizeof(std::uint32_t) + 2 * sizeof(void*)) +
             m_runBeforeSlots.memoryUsage();
    return bytes + keptTextMemory();
}

std::size_t KeywordIndex::keptTextMemory() const {
    std::size_t bytes = m_streams.capacity() * sizeof(CodedText) + m_gaps.memoryUsage();
    for (const CodedText& stream : m_streams)
        bytes += stream.heapBytes();
    return bytes;
}
