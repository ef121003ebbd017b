#pragma once

#include "platform/foundation/Range.h"

#include <QtGlobal>

#include <optional>
#include <vector>

// Values laid over ranges of a text that move with its edits: the colours of the editor's text
// and the token types kept beside it. Values are small integers that the owner maps to what they
// stand for; characters without a value have none.
//
// Runs are kept sorted, never overlap, and neighbours that touch never carry the same value, so
// the run around an index is always the longest range over which that value holds.
class AttributeRuns {
public:
    struct Run {
        qsizetype location = 0;
        qsizetype length = 0;
        int value = 0;

        qsizetype end() const { return location + length; }
        friend bool operator==(const Run&, const Run&) = default;
    };

    explicit AttributeRuns(qsizetype textLength = 0) : m_textLength(textLength) {}

    qsizetype textLength() const { return m_textLength; }
    const std::vector<Run>& runs() const { return m_runs; }

    // Forgets every value; the text now has this length.
    void reset(qsizetype textLength);

    // Follows an edit of the text: `removed` units at `location` were replaced by `added` units.
    // Runs after the edit move with the text. The new units take the value the text system gives
    // typed text: that of the first replaced unit, else of the unit before, else of the unit after.
    void replaceCharacters(qsizetype location, qsizetype removed, qsizetype added);

    // Replaces every value inside `range` (clipped to the text) by `runs`, which must be sorted
    // and may not overlap; parts of them outside the range are cut off, and parts of the range
    // that no run covers are left without a value.
    void setRuns(platform::Range range, std::vector<Run> runs);
    // Removes the values inside the range.
    void clear(platform::Range range) { setRuns(range, {}); }
    // Lays `runs` (sorted, not overlapping) over the text: inside them their values replace what
    // was there, everywhere else the values stay.
    void overlay(const std::vector<Run>& runs);

    // The value at the index and the longest range around it that carries it; nothing when the
    // index is outside the text or has no value.
    std::optional<Run> runAt(qsizetype index) const;

    // Index of the first run that ends after `location`.
    size_t firstRunEndingAfter(qsizetype location) const;

private:
    // Makes sure no run crosses `location` and answers the index of the first run at or after it.
    size_t splitAt(qsizetype location);
    // Joins the run at `index` with the one before when they touch and share a value.
    void mergeWithPrevious(size_t index);

    std::vector<Run> m_runs;
    qsizetype m_textLength = 0;
};
