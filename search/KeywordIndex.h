#pragma once

#include "platform/foundation/Predicate.h"
#include "search/CodedText.h"
#include "search/NumberTable.h"
#include "search/PostingBytes.h"
#include "search/SlotSet.h"
#include "search/TermSegmenter.h"
#include "search/TermVocabulary.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// Answers "which documents contain this text" exactly as the CONTAINS comparison of a predicate
// with the index's options would, without reading every document.
//
// Texts are folded once with the options (see PredicateStringMatcher) and cut into terms; only
// their terms are kept. A pattern without separators can only occur inside one term, and whether
// it does is decided on the term alone (the unit after a term is a separator, never a combining
// mark), so the answer is the union of the postings of the matching vocabulary terms, exact and
// with no document read. A pattern with separators narrows the documents by its pieces (the first
// must end a term, the inner ones be whole terms, the last begin one; an end piece of one or two
// units is skipped when a longer piece narrows better); the owner checks those candidates on
// their text.
//
// Each document also keeps which ASCII units its folded text holds where a match may end on them
// (not followed by a combining mark), 16 bytes: a pattern of one ASCII unit (`e`, `_`) is answered
// from those alone, and a pattern with separators is looked for only in the documents that hold
// its ASCII units.
//
// An index that keeps texts also lists, with their documents, the runs of two or more separators
// between terms (`__`, `->`, `);`; white space ends a run) and the lone separators beyond ASCII
// (`“`, `—`): a keyword of such separators alone is answered from the runs that hold it, and
// such separators before a keyword's first term narrow its candidates to the documents with a
// run ending in them (after its last term, starting with them).
//
// Documents live in slots chosen by the owner, in ascending order. A slot the owner gives up
// keeps its postings until compact(); the owner masks such slots out of the answers. Not
// thread-safe: one thread at a time (the vocabulary may be shared with other indexes).
class KeywordIndex {
public:
    using Slot = std::uint32_t;

    // A vocabulary shared with other indexes must fold with the same options and cut terms
    // the same way; without one the index makes its own.
    // With `keepsTexts` the index also keeps each folded text, as the sequence of its terms and of
    // the separators between them (ids of the vocabulary and of a table of the separator runs it
    // meets, a byte or two each for most), so that candidates can be checked without the snippet.
    explicit KeywordIndex(platform::Predicate::Options options,
                          std::shared_ptr<TermVocabulary> vocabulary = nullptr, bool keepsTexts = false);
    KeywordIndex(KeywordIndex&&) = default;
    KeywordIndex& operator=(KeywordIndex&&) = default;

    platform::Predicate::Options options() const { return m_options; }
    const std::shared_ptr<TermVocabulary>& vocabulary() const { return m_vocabulary; }
    const TermSegmenter& segmenter() const { return m_segmenter; }
    bool keepsTexts() const { return m_keepsTexts; }

    // Folds the text with the index's options and indexes it under the slot, which must be higher
    // than every slot added before.
    void addDocument(Slot slot, const QString& text);
    // The same for a folded text already cut into terms of the vocabulary (in any order, repeats
    // allowed).
    void addTerms(Slot slot, std::vector<TermVocabulary::TermID> terms, const QString& foldedText);
    // Gives back the room the tables grew with, once a batch of documents is in (a rebuild).
    void squeeze();
    // Drops the kept text of a slot the owner gives up.
    void forgetText(Slot slot);
    // The kept text of the slot, empty when none is kept: the ranking index of the same texts
    // holds the same block instead of coding its terms again.
    CodedText keptText(Slot slot) const { return slot < m_streams.size() ? m_streams[slot] : CodedText(); }

    // A folded pattern made ready to be looked for in the kept texts (once for all the slots
    // checked): which terms and separators it asks for, where. Valid until the index changes.
    class KeptPattern;
    // The memo, when given, keeps vocabulary look-ups for other indexes of the same search.
    KeptPattern keptTextPattern(const QString& foldedPattern, TermMatchMemo* memo = nullptr) const;
    // Whether the kept text of the slot contains the pattern as CONTAINS would decide; nothing
    // when the index keeps no text for the slot or cannot answer for the pattern (a lone
    // surrogate): the caller then reads the snippet.
    // `from` is a place in the text that no occurrence starts before (0: its start); `found`, when
    // given and the text contains the pattern, is set to a place that none starts before either,
    // at or before the first occurrence (to be the next check's `from` for a longer pattern that
    // begins with this one, as typing makes).
    std::optional<bool> keptTextContains(Slot slot, const KeptPattern& pattern, std::uint32_t from = 0,
                                         std::uint32_t* found = nullptr) const;
    // Asks the processor for where the slot's kept text lies, to be checked soon: reading it then
    // would wait on memory for every candidate.
    void prefetchTextPlace(Slot slot) const {
        if (slot < m_streams.size())
            __builtin_prefetch(&m_streams[slot]);
    }
    // Then for the start of the text itself (its place asked for earlier, so known by now).
    void prefetchText(Slot slot) const {
        if (slot < m_streams.size())
            m_streams[slot].prefetch();
    }

    // The slots below `slotCount` whose text contains the pattern, which must be folded with the
    // index's options and not be empty. Given-up slots may be among them. With `exact` false the
    // answer is a superset: candidates the caller must check on their text. The memo, when
    // given, keeps vocabulary look-ups for other indexes of the same search.
    SlotSet find(const QString& foldedPattern, std::size_t slotCount, bool* exact,
                 TermMatchMemo* memo = nullptr) const;

    // What find() would read for a pattern that lies inside one term (no separators): the bytes
    // of its terms' postings, estimated from a sample of its terms; nothing for other patterns.
    // The memo, when given, keeps the look-up for find() and the ranking.
    std::optional<double> postingBytes(const QString& foldedPattern, TermMatchMemo* memo = nullptr) const;
    // What checking a pattern on the kept texts of the candidates would read: the bytes of those
    // texts, estimated from a sample of them.
    double keptTextBytes(const SlotSet& candidates) const;

    // Renumbers the slots: remap[old] is the new slot, or -1 for a slot to forget. New numbers
    // must keep the order of the old ones.
    void compact(const std::vector<std::int64_t>& remap);

    std::size_t memoryUsage() const;
    // The part of it that the kept texts take.
    std::size_t keptTextMemory() const;

private:
    // The ASCII units of a text: bit u of the 128 for unit u.
    struct AsciiUnits {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        bool contains(const AsciiUnits& other) const {
            return (low & other.low) == other.low && (high & other.high) == other.high;
        }
    };
    // Where a term meets one of the separators most common in code: for each of `_`, `.`, `-`,
    // `:`, `>`, `(` and `/`, the ASCII letters and digits (without case) that end a term right
    // before it, and those that begin a term right after it (256 bits each); and, hashed into
    // 1024 bits, the letter, separator and letter of each place where that separator alone lies
    // between two terms, and the two letters on the term's side of each pair. A pattern like
    // `r_n` occurs only in a text with `r_n` at such a place (`num_` in one with `um_`), which
    // most of the texts that hold the units `r`, `_` and `n` somewhere lack: it saves reading
    // those texts. Kept by indexes that keep texts (their candidates are checked on them).
    // A pair counts only where a match may end after it (not before a combining mark), so that a
    // pattern of one letter or digit and one of those separators (`r_`, `_n`) is answered by the
    // pairs alone.
    struct Joins {
        std::array<std::uint64_t, 24> bits{};
        // The joins of a folded text, or those that every text holding the folded pattern has.
        static Joins ofText(QStringView folded, const TermSegmenter& segmenter) {
            return of(folded, segmenter, false);
        }
        static Joins ofPattern(QStringView folded, const TermSegmenter& segmenter) {
            return of(folded, segmenter, true);
        }
        // Whether the pattern is one letter or digit and one separator with a pair of its own.
        static bool decideAlone(QStringView folded, const TermSegmenter& segmenter);
        // What a text must hold of a pattern's joins: the words of the bits that it has (at most
        // a few, so that a check reads only those; fewer ask for less, never for too much).
        struct Wanted {
            std::uint8_t count = 0;
            std::array<std::uint8_t, 6> words{};
            std::array<std::uint64_t, 6> masks{};
            bool empty() const { return count == 0; }
        };
        Wanted wanted() const {
            Wanted result;
            for (std::size_t k = 0; k < bits.size() && result.count < result.words.size(); ++k) {
                if (bits[k] != 0) {
                    result.words[result.count] = std::uint8_t(k);
                    result.masks[result.count++] = bits[k];
                }
            }
            return result;
        }
        bool holds(const Wanted& wanted) const {
            for (std::uint8_t k = 0; k < wanted.count; ++k) {
                if ((bits[wanted.words[k]] & wanted.masks[k]) != wanted.masks[k])
                    return false;
            }
            return true;
        }

    private:
        static Joins of(QStringView folded, const TermSegmenter& segmenter, bool pattern);
    };
    // Whether the slot's text may hold a pattern with these units and joins.
    bool mayHold(std::size_t slot, const AsciiUnits& units, const Joins::Wanted& joins) const {
        return slot < m_asciiUnits.size() && m_asciiUnits[slot].contains(units) &&
               (joins.empty() || slot >= m_joins.size() || m_joins[slot].holds(joins));
    }
    // The slots below `slotCount` whose text may hold a pattern with these units and joins.
    SlotSet slotsHolding(const AsciiUnits& units, const Joins::Wanted& joins, std::size_t slotCount) const;

    bool isRunUnit(char16_t unit) const { return !m_segmenter.isTermUnit(unit) && !QChar::isSpace(unit); }
    void addRuns(Slot slot, const QString& foldedText);
    // The slots of the runs that `accept` takes (it sees the run without its mark flag).
    template <class F> SlotSet slotsWithRuns(std::size_t slotCount, F&& accept) const;
    // The slots where a run that `accept` takes is followed by a term starting with the ASCII
    // unit `next`, that unit followed by a combining mark or (`markAfter` false) not.
    template <class F>
    SlotSet slotsWithRunsBefore(std::size_t slotCount, char16_t next, bool markAfter, F&& accept) const;
    static std::uint64_t runBeforeKey(std::uint32_t run, char16_t next, bool markAfter) {
        return std::uint64_t(run) << 8 | (markAfter ? 0x80u : 0u) | next;
    }
    std::uint32_t runCount() const { return std::uint32_t(m_runLists.size()); }
    QStringView run(std::uint32_t id) const {
        return QStringView(m_runUnits.data() + m_runStarts[id], qsizetype(m_runStarts[id + 1] - m_runStarts[id]));
    }
    std::uint32_t addRun(QStringView units);

    void orPostings(TermVocabulary::TermID term, SlotSet& out) const;
    void orPostings(const std::vector<TermVocabulary::TermID>& terms, SlotSet& out) const;

    // The separator runs between the terms of the kept texts, each once: most texts use a few
    // of some hundreds (" ", "_", "(", ", ", a line break and its indentation). A run followed
    // by a term that starts with a combining mark is a run of its own, since a match may not end
    // at its end.
    class GapTable {
    public:
        std::uint32_t intern(QStringView gap, bool beforeMark);
        std::optional<std::uint32_t> find(QStringView gap, bool beforeMark) const;
        std::uint32_t size() const { return std::uint32_t(m_beforeMark.size()); }
        QStringView gap(std::uint32_t id) const {
            return QStringView(m_units.data() + m_starts[id], qsizetype(m_starts[id + 1] - m_starts[id]));
        }
        bool beforeMark(std::uint32_t id) const { return m_beforeMark[id]; }
        // How often the run was met (in texts forgotten since too): how common it is.
        std::uint32_t useCount(std::uint32_t id) const { return m_useCounts[id]; }
        void countUse(std::uint32_t id) {
            if (m_useCounts[id] != 0xFFFFFFFFu)
                ++m_useCounts[id];
        }
        // Calls f(id) for each run that starts (with `atEnd`, ends) with the piece, which must not
        // be empty. The pieces of a pattern's separators are looked for among some hundred
        // thousand runs on every search: the unit at that end is compared first, on the arrays.
        template <class F> void forEachWithPiece(QStringView piece, bool atEnd, F&& f) const {
            const char16_t* const units = m_units.data();
            const char16_t* const wanted = piece.utf16();
            const std::uint32_t length = std::uint32_t(piece.size());
            const char16_t key = atEnd ? wanted[length - 1] : wanted[0];
            const std::uint32_t count = size();
            for (std::uint32_t id = 0; id < count; ++id) {
                const std::uint32_t start = m_starts[id];
                const std::uint32_t end = m_starts[id + 1];
                if (end - start < length || units[atEnd ? end - 1 : start] != key)
                    continue;
                const char16_t* at = units + (atEnd ? end - length : start);
                if (std::equal(wanted, wanted + length, at))
                    f(id);
            }
        }
        void squeeze();
        std::size_t memoryUsage() const;

    private:
        std::uint32_t internSlowly(QStringView gap, bool beforeMark);
        static std::size_t hashOf(QStringView gap, bool beforeMark);
        std::uint32_t m_shortIDs[129] = {}; // id + 1 of the empty run and of runs of one ASCII unit
        std::vector<char16_t> m_units;            // the runs one after another
        std::vector<std::uint32_t> m_starts{0};   // where each starts, and where the last ends
        std::vector<std::uint8_t> m_beforeMark;   // by id
        std::vector<std::uint32_t> m_useCounts;   // by id
        NumberTable m_ids;                        // the id of each run, by the run
    };
    // Codes the folded text of the slot (its terms given in text order) as the kept text.
    void keepText(Slot slot, const std::vector<TermVocabulary::TermID>& terms, const QString& foldedText);
    // Whether the kept text coded in the bytes contains the pattern (which can be answered).
    // (`start`: where the first occurrence starts, or a place before it that none starts before.)
    bool streamContains(const std::uint8_t* bytes, std::size_t size, const KeptPattern& pattern,
                        std::size_t& start) const;
    // A rough count of the documents that hold the term, to pick the rarest part of a pattern.
    std::size_t documentEstimate(TermVocabulary::TermID term) const;

    platform::Predicate::Options m_options;
    bool m_keepsTexts;
    // The kept folded texts by slot. A folded text is a run of separators, a term, a run of
    // separators, and so on, ending with a run of separators (the first and the last run may be
    // empty; an empty text is one empty run), coded as CodedText describes (runs by their ids in
    // m_gaps). Common terms and runs have low ids (ids are given in the order they are first met),
    // so most take one or two bytes. Empty for a text not kept: forgotten, or holding a lone
    // surrogate (checked on the snippet).
    std::vector<CodedText> m_streams;
    GapTable m_gaps;
    // What the kept texts held when coded (forgotten ones too), for the cost of a search in them.
    struct KeptCounts {
        std::size_t texts = 0;
        std::size_t terms = 0;
        std::size_t gaps = 0;
        std::size_t longGaps = 0; // coded in more than one byte
    } m_keptCounts;
    std::vector<AsciiUnits> m_asciiUnits; // by slot
    std::vector<Joins> m_joins;           // by slot, when texts are kept
    // Separator runs by id, one after another (a run followed by a combining mark with U+0301
    // appended: a match may not end there), and the slots of each run, ascending.
    std::vector<char16_t> m_runUnits;
    std::vector<std::uint32_t> m_runStarts{0}; // where each run starts, and where the last ends
    NumberTable m_runIDs;                      // the id of each run but those of m_pairRunIDs
    std::vector<std::uint32_t> m_pairRunIDs;   // id + 1 of a run of two ASCII units, by their units
    // Id + 1 of a run of one ASCII unit, by the unit: such a run has no list of its own (see
    // m_runBeforeLists).
    std::vector<std::uint32_t> m_singleRunIDs;
    std::vector<std::uint32_t> m_runLists;     // by id: the run's list in m_runSlots, or none
    PostingLists m_runSlots;
    // The slots of each run followed by a term that starts with an ASCII unit, by the run, that
    // unit and whether a combining mark follows it (runBeforeKey): `__v` lies only where a run
    // ending in `__` meets a term starting with `v`, in far fewer documents than those with such
    // a run somewhere. Runs of one ASCII separator are here too (`'r`), but for those whose
    // joins tell where they meet a letter or digit.
    std::unordered_map<std::uint64_t, std::uint32_t> m_runBeforeLists; // the list in m_runBeforeSlots
    PostingLists m_runBeforeSlots;
    TermSegmenter m_segmenter;
    std::shared_ptr<TermVocabulary> m_vocabulary;
    // The postings of each term, ascending: a term in one document has its slot here; a term in
    // more has kHasMore and the number of its list in m_postingLists, which holds all its slots.
    // Most terms of a large vocabulary occur in one document, and reading their postings then
    // touches one small array only.
    static constexpr Slot kNoSlot = 0xFFFFFFFFu;
    static constexpr Slot kHasMore = 0x80000000u;
    std::vector<Slot> m_firstPosting; // by term id
    PostingLists m_postingLists;
};

class KeywordIndex::KeptPattern {
public:
    KeptPattern() = default;
    KeptPattern(KeptPattern&&) = default;
    KeptPattern& operator=(KeptPattern&&) = default;

private:
    friend class KeywordIndex;
    enum class State : std::uint8_t {
        Unknown, // the kept texts cannot answer: the caller reads the snippet
        Never,   // no kept text holds the pattern (a part of it is in none)
        Check,
    };
    // One part of an occurrence: the pattern, cut at its separators, asks for a term ending with
    // its first piece, the run of its first separators (all of it between two pieces, the end of
    // a run where the pattern starts with separators), the next piece as a whole term, and so on
    // until a term starting with its last piece. A step is one of those, in text order.
    struct Step {
        bool gap = false;
        bool exact = false;     // one id only (a term between two separator runs)
        std::uint32_t id = 0;   // when exact
        std::vector<std::uint64_t> bits; // else: a bit for each id that fits
        // The last bytes of the ids that fit, of those coded in one byte and of the others,
        // while there are at most 8 of each (an anchor looks for them).
        std::vector<std::uint8_t> single;
        std::vector<std::uint8_t> multi;
        bool many = false; // too many terms to count how often they occur
        // How often the ids that fit occur: in all the texts for runs, in how many texts for terms.
        std::size_t useEstimate = 0;
        // A bit for each pair of an id's last two bytes (the byte before counted only when it
        // belongs to the id), and whether more bytes come before: all the ids below 8192 told
        // apart, larger ones by those bytes. Tried before an id is read whole.
        std::vector<std::uint64_t> pairs;
        static std::size_t pairKey(std::uint32_t fitting) {
            if (fitting < 64)
                return fitting;
            return (fitting >= 8192 ? 0x4000 : 0) | std::size_t(0x80 | ((fitting >> 6) & 0x7F)) << 6 |
                   (fitting & 0x3F);
        }
        void notePair(std::uint32_t fitting) {
            if (pairs.empty())
                pairs.assign(512, 0);
            const std::size_t key = pairKey(fitting);
            pairs[key >> 6] |= std::uint64_t(1) << (key & 63);
        }
        // Whether the id whose last byte is at `end` may fit.
        bool mayFit(const std::uint8_t* bytes, std::size_t end) const {
            if (pairs.empty())
                return true;
            std::size_t key = bytes[end] & 0x3F;
            if (end > 0 && (bytes[end - 1] & 0x80)) {
                key |= std::size_t(bytes[end - 1]) << 6;
                if (end > 1 && (bytes[end - 2] & 0x80))
                    key |= 0x4000;
            }
            return (pairs[key >> 6] >> (key & 63)) & 1u;
        }
        void note(std::uint32_t fitting) {
            std::vector<std::uint8_t>& bytes = fitting < 64 ? single : multi;
            const std::uint8_t byte = std::uint8_t((gap ? 0x40 : 0) | (fitting & 0x3F));
            if (bytes.size() <= 8 && std::find(bytes.begin(), bytes.end(), byte) == bytes.end())
                bytes.push_back(byte);
        }
        // A few hundred terms are looked up in a small table rather than in the bits, which for a
        // large vocabulary are spread over more memory than the processor keeps close.
        std::vector<std::uint32_t> table; // id + 1, 0 for an empty place
        unsigned tableShift = 32;
        void makeTable(const std::vector<std::uint32_t>& ids) {
            unsigned bits = 4;
            while ((std::size_t(1) << bits) < ids.size() * 2)
                ++bits;
            tableShift = 32 - bits;
            table.assign(std::size_t(1) << bits, 0);
            for (const std::uint32_t fitting : ids) {
                std::size_t i = place(fitting);
                while (table[i] != 0 && table[i] != fitting + 1)
                    i = (i + 1) & (table.size() - 1);
                table[i] = fitting + 1;
            }
        }
        std::size_t place(std::uint32_t candidate) const {
            return std::size_t(std::uint32_t(candidate * 2654435761u) >> tableShift);
        }
        bool fits(std::uint32_t candidate) const {
            if (exact)
                return candidate == id;
            if (!table.empty()) {
                for (std::size_t i = place(candidate);; i = (i + 1) & (table.size() - 1)) {
                    if (table[i] == candidate + 1)
                        return true;
                    if (table[i] == 0)
                        return false;
                }
            }
            return std::size_t(candidate >> 6) < bits.size() &&
                   (bits[candidate >> 6] >> (candidate & 63)) & 1u;
        }
    };

    State m_state = State::Unknown;
    // The joins of the pattern: a text without them all cannot hold it.
    Joins::Wanted m_joins;
    std::vector<Step> m_steps;
    // The step looked for first: the last bytes of its ids coded in one byte and of those coded
    // in more, or every id of its kind coded in more, or every id of its kind (those tried on the
    // step's pairs first when it has them).
    std::size_t m_anchor = 0;
    std::vector<std::uint8_t> m_anchorSingle;
    std::vector<std::uint8_t> m_anchorMulti;
    bool m_anchorEveryMulti = false;
    bool m_anchorEvery = false;
    // A pattern without separators lies in one term: which terms contain it is decided as the
    // terms are met (a short piece is in too many terms to list them all), and kept.
    bool m_inOneTerm = false;
    QString m_piece;
    mutable std::vector<std::uint64_t> m_decided;
    mutable std::vector<std::uint64_t> m_containing;
    mutable std::vector<TermVocabulary::TermID> m_pending;
};
