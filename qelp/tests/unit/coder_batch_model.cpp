/*
 * Exercises the adaptive frequency model of the coder: updates gather in `collected` while coding
 * goes on with the fixed table in `cumulative`, and after `interval` updates a new table is built
 * and the counts are halved. The tests feed symbols through batch_model_count and read the model's
 * fields directly, so they depend on its exact arithmetic. Tables total 1024 (10 bits), which
 * neither 20 nor 7 symbols divide evenly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "unit/test_rig.h"
#include "coder/batch_model.h"

namespace {

// Expected state right after init. With 20 symbols, 1024 = 20 * 51 + 4, so four counts start at 52
// and the rest at 51. Halving sets the lowest bit: 26 | 1 = 27, and 25 stays 25. These add up to 4
// * 27 + 16 * 25 = 508, and the missing 516 is spread over 6 updates of 86.
struct start_case {
    int symbols, goal;
    std::vector<int> first_counts;  // collected before the first rebuild
    // What the step can't cover evenly falls to late updates, which add one more: 7 * 73 = 511
    // leaves 513 = 4 * 128 + 1, so 3 updates of 128 come before one of 129 and until_rebuild
    // starts at 3.
    int interval, halved_first, halved_last, step, late_updates, until_rebuild;
};

TEST(CoderBatchModel, StartValuesOfTheBlockCoderModels) {
    const start_case cases[] = {
        {20, 400, {52, 52, 52, 52, 51}, 6, 27, 25, 86, 0, 6},
        {7, 150, {147, 147, 146}, 4, 73, 73, 128, 1, 3},
    };
    for (const start_case& c : cases) {
        batch_model m{};
        batch_model_init(&m, c.symbols, 10, c.goal, false);
        // The table comes from the uniform counts: 147 * 2 + 146 * 5 = 1024.
        int expected_cum = 0;
        for (int s = 0; s < c.symbols; ++s) {
            // Symbols past the end of first_counts reuse its last entry.
            int first = c.first_counts[s < static_cast<int>(c.first_counts.size())
                                           ? s
                                           : c.first_counts.size() - 1];
            ASSERT_EQ(m.cumulative[s], expected_cum) << c.symbols << " symbol " << s;
            expected_cum += first;
        }
        EXPECT_EQ(m.cumulative[c.symbols], 1024);
        EXPECT_EQ(m.interval, c.interval);
        EXPECT_EQ(m.collected[0], c.halved_first);
        EXPECT_EQ(m.collected[c.symbols - 1], c.halved_last);
        EXPECT_EQ(m.step, c.step);
        EXPECT_EQ(m.late_updates, c.late_updates);
        EXPECT_EQ(m.until_rebuild, c.until_rebuild);
        batch_model_free(&m);
    }
}

TEST(CoderBatchModel, IntervalDoublesAtEachNewTableUpToTheGoal) {
    struct interval_case {
        int symbols, goal;
        std::vector<int> intervals;
    };
    const interval_case cases[] = {
        {20, 400, {6, 12, 24, 48, 96, 192, 384, 400, 400}},
        {7, 150, {4, 8, 16, 32, 64, 128, 150, 150}},
    };
    for (const interval_case& c : cases) {
        batch_model m{};
        batch_model_init(&m, c.symbols, 10, c.goal, true);
        std::vector<int> seen = {m.interval};
        std::vector<uint16_t> table(m.cumulative, m.cumulative + c.symbols + 1);
        int s = 0;
        while (seen.size() < c.intervals.size()) {
            batch_model_count(&m, s);
            // Visits symbols unevenly (with 20: 0, then 3, 18, 13, 8 over and over), so that
            // rebuilt tables differ from the ones before.
            s = (s * 5 + 3) % c.symbols;
            std::vector<uint16_t> now(m.cumulative, m.cumulative + c.symbols + 1);
            // Once the goal is reached the interval repeats (400, 400), and only the changed table
            // reveals the rebuild.
            if (now != table || m.interval != seen.back()) {
                seen.push_back(m.interval);
                table = now;
            }
        }
        EXPECT_EQ(seen, c.intervals) << c.symbols << " symbols";
        batch_model_free(&m);
    }
}

// Random updates: every table must stay a valid partition of the total with
// odd halved counts, and the decoder's search must agree with the table for
// every target, including the last slice (bounded by the sentinel entry).
TEST(CoderBatchModel, TablesStayConsistentAndFindMatchesLookup) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const int n = seed % 2 ? 20 : 7;
        batch_model m{};
        batch_model_init(&m, n, 10, n == 20 ? 400 : 150, false);
        for (int update = 0; update < 3000; ++update) {
            // About two draws in three are confined to symbols 0 and 1, which pushes the other
            // counts down without leaving them unused.
            int s = rng() % 3 == 0 ? static_cast<int>(rng() % n) : static_cast<int>(rng() % 2);
            batch_model_count(&m, s);
            // 97 shares no factor with the intervals, so the checks fall at varying distances from
            // a rebuild.
            if (update % 97 != 0) {
                continue;
            }
            for (int k = 0; k < n; ++k) {
                // Strict growth gives every symbol a count of at least 1; an empty slice could not
                // be coded.
                ASSERT_LT(m.cumulative[k], m.cumulative[k + 1]) << "seed " << seed;
            }
            for (uint32_t t = 0; t < 1024; ++t) {
                int found = batch_model_find(&m, t);
                uint32_t count, cumulative;
                batch_model_lookup(&m, found, &count, &cumulative);
                ASSERT_TRUE(cumulative <= t && t < cumulative + count)
                    << "seed " << seed << " target " << t;
            }
            // A damaged target beyond the total stays in the table.
            EXPECT_EQ(batch_model_find(&m, 1024), n - 1);
            EXPECT_EQ(batch_model_find(&m, 0xFFFFFFFFu), n - 1);
        }
        batch_model_free(&m);
    }
}

TEST(CoderBatchModel, UncodedSymbolsShrinkToOneAndStayCodable) {
    batch_model m{};
    batch_model_init(&m, 7, 10, 150, true);
    // Only symbol 0 is counted: the others halve down to 1 and stay there.
    for (int i = 0; i < 5000; ++i) {
        // An idle count goes 73, 37, 19, 9, 5, 3, 1 and then stays, since 0 | 1 = 1.
        batch_model_count(&m, 0);
        for (int s = 0; s < 7; ++s) {
            ASSERT_GE(m.collected[s], 1) << "update " << i;
        }
    }
    for (int s = 1; s < 7; ++s) {
        EXPECT_EQ(m.cumulative[s + 1] - m.cumulative[s], 1) << "symbol " << s;
    }
    EXPECT_EQ(m.cumulative[1], 1024 - 6);
    batch_model_free(&m);
}

TEST(CoderBatchModel, InconsistentCountsAreKeptForTheReport) {
    batch_model m{};
    ASSERT_TRUE(batch_model_init(&m, 7, 10, 150, true));
    EXPECT_FALSE(m.total_lost);
    // Breaks the rule that the counts reach 1024 at a rebuild: 516 + 513 = 1029. The first
    // interval is 4, so ten updates are enough to get there.
    m.collected[3] = static_cast<uint16_t>(m.collected[3] + 5);
    for (int i = 0; i < 10; ++i) {
        batch_model_count(&m, 1);
    }
    EXPECT_TRUE(m.total_lost);
    char text[96];
    status_detail detail{0, 0, m.lost_total};
    EXPECT_EQ(std::string(status_message(qelp_status::model_total_lost, detail, text, sizeof text)),
              "BUG: rescaling left " + std::to_string(m.lost_total) + " total frequency\n");
    EXPECT_NE(m.lost_total, m.collected[0]);
    batch_model_free(&m);
}

}  // namespace
