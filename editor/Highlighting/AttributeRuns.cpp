/*
 * Keeps a sorted list of valued ranges in step with a text. Edits and range replacements share one
 * pattern: split the runs at both borders, erase what lies between, insert the new runs, then join
 * equal neighbours at the seams. An overlay instead builds a new list in one pass over old and new
 * runs. Gaps between runs are characters without a value, and the stored text length is the limit
 * to which positions are clipped.
 */
#include "editor/Highlighting/AttributeRuns.h"

#include <algorithm>

void AttributeRuns::reset(qsizetype textLength) {
    m_runs.clear();
    m_textLength = std::max<qsizetype>(textLength, 0);
}

size_t AttributeRuns::firstRunEndingAfter(qsizetype location) const {
    // Binary search works because sorted runs that do not overlap also have rising ends. The
    // answer equals the number of runs when none ends after the location.
    const auto it = std::partition_point(m_runs.begin(), m_runs.end(),
                                         [location](const Run& run) { return run.end() <= location; });
    return size_t(it - m_runs.begin());
}

size_t AttributeRuns::splitAt(qsizetype location) {
    const size_t index = firstRunEndingAfter(location);
    if (index < m_runs.size() && m_runs[index].location < location) {
        Run tail = m_runs[index];
        // The length must be set before the location, because end() uses both. Splitting location
        // 2, length 6 at 5 gives a tail of length 3 at 5, and the front keeps length 3.
        tail.length = tail.end() - location;
        tail.location = location;
        m_runs[index].length = location - m_runs[index].location;
        m_runs.insert(m_runs.begin() + qsizetype(index) + 1, tail);
        return index + 1;
    }
    return index;
}

void AttributeRuns::mergeWithPrevious(size_t index) {
    if (index == 0 || index >= m_runs.size())
        return;
    Run& previous = m_runs[index - 1];
    const Run& run = m_runs[index];
    if (previous.end() == run.location && previous.value == run.value) {
        previous.length += run.length;
        m_runs.erase(m_runs.begin() + qsizetype(index));
    }
}

std::optional<AttributeRuns::Run> AttributeRuns::runAt(qsizetype index) const {
    if (index < 0 || index >= m_textLength)
        return std::nullopt;
    const size_t at = firstRunEndingAfter(index);
    // The run found may begin after the index, which then lies in a gap.
    if (at < m_runs.size() && m_runs[at].location <= index)
        return m_runs[at];
    return std::nullopt;
}

void AttributeRuns::replaceCharacters(qsizetype location, qsizetype removed, qsizetype added) {
    location = std::clamp<qsizetype>(location, 0, m_textLength);
    removed = std::clamp<qsizetype>(removed, 0, m_textLength - location);
    added = std::max<qsizetype>(added, 0);

    // Read before the splits and the erase, which may remove the run that supplies the value.
    std::optional<Run> inherited;
    if (removed > 0)
        inherited = runAt(location);
    else if (location > 0)
        inherited = runAt(location - 1);
    else
        inherited = runAt(location);

    // The lower border is split first: a later split at or after it does not shift this index,
    // whereas the reverse order could make the other one stale.
    const size_t first = splitAt(location);
    const size_t last = splitAt(location + removed);
    m_runs.erase(m_runs.begin() + qsizetype(first), m_runs.begin() + qsizetype(last));
    const qsizetype delta = added - removed;
    for (size_t i = first; i < m_runs.size(); ++i)
        m_runs[i].location += delta;
    m_textLength += delta;

    // Typing two units at 3 inside a run over 0 to 6 leaves pieces 0-3, 3-5 and 5-8. The new piece
    // joins its follower here, then its predecessor below, giving 0-8 again.
    if (added > 0 && inherited) {
        m_runs.insert(m_runs.begin() + qsizetype(first), Run{location, added, inherited->value});
        mergeWithPrevious(first + 1);
    }
    mergeWithPrevious(first);
}

void AttributeRuns::setRuns(platform::Range range, std::vector<Run> runs) {
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, m_textLength);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, m_textLength);

    // Cut to the range and joined where equal values touch, in place.
    size_t kept = 0;
    // End of the part already handled. Starting each run no earlier than this trims overlaps, and
    // writing in place works because kept never passes the run being read.
    qsizetype covered = start;
    for (const Run& run : runs) {
        const qsizetype runStart = std::max(run.location, covered);
        const qsizetype runEnd = std::min(run.end(), end);
        if (runEnd <= runStart)
            continue;
        if (kept > 0 && runs[kept - 1].end() == runStart && runs[kept - 1].value == run.value)
            runs[kept - 1].length += runEnd - runStart;
        else
            runs[kept++] = Run{runStart, runEnd - runStart, run.value};
        covered = runEnd;
    }
    runs.resize(kept);

    // With the whole text covered, no old run survives, so the list is taken over without
    // splitting or merging.
    if (start == 0 && end == m_textLength) {
        m_runs = std::move(runs);
        return;
    }
    const size_t first = splitAt(start);
    const size_t last = splitAt(end);
    m_runs.erase(m_runs.begin() + qsizetype(first), m_runs.begin() + qsizetype(last));
    m_runs.insert(m_runs.begin() + qsizetype(first), runs.begin(), runs.end());
    // The right seam is joined first, since joining the left one would shift its index. For an
    // empty range this also rejoins a run that the splits cut in two.
    mergeWithPrevious(first + kept);
    mergeWithPrevious(first);
}

void AttributeRuns::overlay(const std::vector<Run>& runs) {
    std::vector<Run> result;
    result.reserve(m_runs.size() + runs.size());
    const auto push = [&result](qsizetype location, qsizetype end, int value) {
        if (end <= location)
            return;
        if (!result.empty() && result.back().end() == location && result.back().value == value)
            result.back().length += end - location;
        else
            result.push_back(Run{location, end - location, value});
    };
    // Moves only forward, as keep is called with rising positions, so old runs that are finished
    // with are not visited again.
    size_t next = 0;
    // The old values of [from, to), where no new run lies.
    const auto keep = [&](qsizetype from, qsizetype to) {
        while (next < m_runs.size() && m_runs[next].end() <= from)
            ++next;
        // Uses its own index because one old run can surround a new one: old 0-10 under new 3-5 is
        // needed for 0-3 and again for 5-10.
        for (size_t i = next; i < m_runs.size() && m_runs[i].location < to; ++i)
            push(std::max(m_runs[i].location, from), std::min(m_runs[i].end(), to), m_runs[i].value);
    };

    qsizetype covered = 0;
    for (const Run& run : runs) {
        const qsizetype start = std::clamp<qsizetype>(run.location, covered, m_textLength);
        const qsizetype end = std::clamp<qsizetype>(run.end(), start, m_textLength);
        if (end <= start)
            continue;
        keep(covered, start);
        push(start, end, run.value);
        covered = end;
    }
    // Copies the old values after the last new run, or all of them when there were no new runs.
    keep(covered, m_textLength);
    m_runs = std::move(result);
}
