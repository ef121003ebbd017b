#include "search/NumberTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

// Keys that collide on purpose: hashes over a few values fill runs that wrap around the table's
// end, where taking a number out must move the later ones of the run back, not lose them.
TEST(NumberTable, FindsEveryNumberHeldThroughInsertsAndErasesThatCollide) {
    for (const std::size_t spread : {1u, 3u, 7u, 1000u}) {
        // The key of number n is n itself; its hash falls on the last places of any table.
        const auto hashOf = [spread](std::uint32_t n) { return ~std::size_t(0) - n % spread; };
        NumberTable table;
        std::map<std::uint32_t, bool> held;
        std::mt19937 generator{unsigned(spread)};
        for (int step = 0; step < 3000; ++step) {
            const std::uint32_t n = std::uint32_t(generator() % 200);
            if (held[n] && generator() % 2) {
                table.erase(n, hashOf(n), hashOf);
                held[n] = false;
            } else if (!held[n]) {
                table.insert(n, hashOf(n), hashOf);
                held[n] = true;
            }
            if (step % 97 == 0 || step > 2990) {
                std::size_t count = 0;
                for (const auto& [number, in] : held) {
                    const auto found = table.find(hashOf(number), [&](std::uint32_t m) { return m == number; });
                    ASSERT_EQ(found.has_value(), in) << "spread " << spread << ", number " << number;
                    count += in;
                }
                ASSERT_EQ(table.size(), count);
            }
        }
        // Erasing what is not held changes nothing.
        const std::size_t before = table.size();
        table.erase(500, hashOf(500), hashOf);
        EXPECT_EQ(table.size(), before);
    }
}
