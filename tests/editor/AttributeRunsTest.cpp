/*
 * Checks how runs of values over a text are set, overlaid, cleared and moved by edits. The tables
 * write a text as a picture: make turns "11..2" into an AttributeRuns, and picture turns the
 * result back, so a row shows the text before and after. Values are therefore single digits here.
 */
#include "editor/Highlighting/AttributeRuns.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using TextRun = AttributeRuns::Run;
using Runs = std::vector<TextRun>;

// Stands outside the unnamed namespace, beside the global AttributeRuns, so that GoogleTest finds
// it by argument-dependent lookup.
void PrintTo(const TextRun& run, std::ostream* os) {
    *os << '{' << run.location << ',' << run.length << ':' << run.value << '}';
}

namespace {

// One character per unit: '.' no value, a digit that value. Readable tables of runs.
Runs runsFromPicture(const char* picture) {
    AttributeRuns runs(qsizetype(strlen(picture)));
    Runs pieces;
    for (qsizetype i = 0; picture[i]; ++i) {
        // One run per unit goes in, even for equal neighbours, so joining them is left to setRuns.
        if (picture[i] != '.')
            pieces.push_back(TextRun{i, 1, picture[i] - '0'});
    }
    runs.setRuns({0, runs.textLength()}, pieces);
    return runs.runs();
}

std::string picture(const AttributeRuns& runs) {
    std::string result(size_t(runs.textLength()), '.');
    for (const TextRun& run : runs.runs()) {
        for (qsizetype i = run.location; i < run.end(); ++i)
            result[size_t(i)] = char('0' + run.value);
    }
    return result;
}

AttributeRuns make(const char* picture) {
    AttributeRuns runs(qsizetype(strlen(picture)));
    runs.setRuns({0, runs.textLength()}, runsFromPicture(picture));
    return runs;
}

} // namespace

TEST(AttributeRuns, NeighboursWithOneValueAreOneRun) {
    EXPECT_EQ(runsFromPicture("11122.3"), (Runs{{0, 3, 1}, {3, 2, 2}, {6, 1, 3}}));
    const AttributeRuns runs = make("..111..");
    ASSERT_TRUE(runs.runAt(3).has_value());
    EXPECT_EQ(*runs.runAt(3), (TextRun{2, 3, 1}));
    EXPECT_FALSE(runs.runAt(1).has_value());
    EXPECT_FALSE(runs.runAt(-1).has_value());
    EXPECT_FALSE(runs.runAt(7).has_value()) << "the index of the text's length has no value";
}

TEST(AttributeRuns, EditsMoveRunsAndNewTextTakesTheValueTypedTextWouldTake) {
    struct Row {
        const char* what;
        const char* before;
        qsizetype location, removed, added;
        const char* after;
    };
    const Row rows[] = {
        {"typing inside a run extends it", "111222", 1, 0, 2, "11111222"},
        {"typing at a boundary takes the value before", "111222", 3, 0, 1, "1111222"},
        {"typing at the start takes the first value", "111222", 0, 0, 1, "1111222"},
        {"typing after a gap stays without value", "11..22", 3, 0, 2, "11....22"},
        {"replacing takes the first replaced unit's value", "112233", 1, 3, 1, "1133"},
        {"deleting joins equal neighbours", "11221", 2, 2, 0, "111"},
        {"deleting everything leaves nothing", "1122", 0, 4, 0, ""},
        {"appending at the end extends the last run", "1122", 4, 0, 2, "112222"},
        {"a removal past the end is cut to the text", "1122", 2, 10, 0, "11"},
    };
    for (const Row& row : rows) {
        AttributeRuns runs = make(row.before);
        // Row five removes units 1 to 3 (1, 2, 2) and adds one that takes the first removed value:
        // 1, 1, 3, 3.
        runs.replaceCharacters(row.location, row.removed, row.added);
        EXPECT_EQ(picture(runs), row.after) << row.what;
        EXPECT_EQ(runs.textLength(), qsizetype(strlen(row.after))) << row.what;
    }
}

TEST(AttributeRuns, SettingRunsReplacesOnlyTheRangeAndOverlayKeepsTheGaps) {
    AttributeRuns runs = make("11111111");
    // The range is units 2 to 5. The run over 0 to 2 keeps unit 2, unit 3 is left bare, and the
    // run from 5 keeps one unit of its nine.
    runs.setRuns({2, 4}, {{0, 3, 2}, {4, 1, 3}, {5, 9, 4}});
    EXPECT_EQ(picture(runs), "112.3411") << "runs are cut to the range; what they leave has no value";

    AttributeRuns overlaid = make("1111..11");
    // Units 1 and 2 become 2 and unit 4 becomes 3, while unit 5 stays empty. The last run is cut
    // at the text's end and joins unit 6, which leaves 1, 22, 1, 3 and 11.
    overlaid.overlay({{1, 2, 2}, {4, 1, 3}, {7, 5, 1}});
    EXPECT_EQ(picture(overlaid), "12213.11");
    EXPECT_EQ(overlaid.runs().size(), size_t(5)) << "the last run joins its equal neighbour";

    AttributeRuns cleared = make("123");
    cleared.clear({1, 1});
    EXPECT_EQ(picture(cleared), "1.3");
}
