#include "search/RunTogether.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

TEST(RunInTwoStages, EveryItemIsMadeOnceAndUsedInOrder) {
    // Far more items than wait between the stages, so that the maker waits for the user; and none.
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(33), std::size_t(5000)}) {
        std::vector<std::size_t> used;
        std::atomic<std::size_t> made{0};
        runInTwoStages<std::string>(
            count,
            [&](std::size_t i) {
                ++made;
                return std::to_string(i);
            },
            [&](std::size_t i, std::string item) {
                EXPECT_EQ(item, std::to_string(i));
                used.push_back(i);
            },
            [] { return false; });
        EXPECT_EQ(made.load(), count);
        ASSERT_EQ(used.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(used[i], i);
    }
}

TEST(RunInTwoStages, StoppingEndsBothStagesEarly) {
    // Stopped while the maker is far ahead and waiting for room: both end, the user after the
    // batch it was in, the maker without making the rest.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> made{0};
    std::size_t used = 0;
    runInTwoStages<std::size_t>(
        100000, [&](std::size_t i) { return ++made, i; },
        [&](std::size_t i, std::size_t item) {
            EXPECT_EQ(item, i);
            ++used;
            if (used == 100)
                stop = true;
        },
        [&] { return stop.load(); });
    EXPECT_GE(used, 100u);
    EXPECT_LT(used, 200u);
    EXPECT_LT(made.load(), 1000u);
}
