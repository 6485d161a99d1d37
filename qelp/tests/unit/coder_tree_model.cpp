/*
 * Tests the adaptive frequency tree by comparing its answers with sums taken symbol by symbol from
 * its counts array. A count with the tree_excluded bit set keeps its value but takes no part in
 * the total or the intervals. The helper expect_tree_matches_counts does the full comparison, and
 * the tests call it after initialisation, random operations and halving. Counts written directly
 * need tree_model_build before the tree is used again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "unit/test_rig.h"
#include "coder/tree_model.h"

namespace {

// Plain per-symbol sums to check the tree against.
uint32_t plain_total(const tree_model& m) {
    uint32_t total = 0;
    for (int s = 0; s < m.symbols; ++s) {
        if ((m.counts[s] & tree_excluded) == 0) {
            total += m.counts[s];
        }
    }
    return total;
}

// Walks the included symbols in order and keeps the running sum that each lookup must report as
// its cumulative value. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_tree_matches_counts(const tree_model& m, const char* where) {
    ASSERT_EQ(static_cast<uint32_t>(m.total), plain_total(m)) << where;
    uint32_t cumulative = 0;
    for (int s = 0; s < m.symbols; ++s) {
        if (m.counts[s] & tree_excluded) {
            continue;
        }
        uint32_t count, cum;
        tree_model_lookup(&m, s, &count, &cum);
        ASSERT_EQ(count, m.counts[s]) << where << " symbol " << s;
        ASSERT_EQ(cum, cumulative) << where << " symbol " << s;
        // The first and last target of each interval are tried, where an error of one at a
        // boundary would give a neighbouring symbol.
        for (uint32_t t : {cumulative, cumulative + count - 1}) {
            ASSERT_EQ(tree_model_find(&m, t), s) << where << " target " << t;
            uint32_t found_count = 0, found_cum = 0;
            ASSERT_EQ(tree_model_find_interval(&m, t, &found_count, &found_cum), s) << where;
            ASSERT_EQ(found_count, count) << where << " target " << t;
            ASSERT_EQ(found_cum, cumulative) << where << " target " << t;
        }
        cumulative += count;
    }
}

TEST(CoderTreeModel, InitRaisesLimitAndStepAndSetsTopBit) {
    struct init_case {
        int symbols, limit, step;
        int want_limit, want_step, want_top;
    };
    // The limit is raised to at least twice the symbol count and the step to at least 1, and the
    // top bit is the largest power of two not above the symbol count. For 20 symbols, limit 10
    // becomes 40, step -3 becomes 1 and the top bit is 16.
    const init_case cases[] = {
        {256, 10240, 2, 10240, 2, 256},
        {256, 100, 0, 512, 1, 256},
        {20, 10, -3, 40, 1, 16},
        {1, 0, 5, 2, 5, 1},
    };
    for (const init_case& c : cases) {
        tree_model m{};
        ASSERT_TRUE(tree_model_init(&m, c.symbols, c.limit, c.step));
        EXPECT_EQ(m.limit, c.want_limit);
        EXPECT_EQ(m.step, c.want_step);
        EXPECT_EQ(m.top_bit, c.want_top);
        // Every symbol starts with a count of 1.
        EXPECT_EQ(m.total, c.symbols);
        expect_tree_matches_counts(m, "init");
        tree_model_free(&m);
        EXPECT_EQ(m.symbols, 0);
    }
}

// Random exclusions, codings and inclusions, as the block coder makes them;
// the tree must agree with the plain sums after every operation, and with
// enough codings the total passes the limit so the halving runs too.
TEST(CoderTreeModel, RandomOperationsKeepTreeAndCountsInStep) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        std::mt19937 rng(seed);
        const int n = seed % 3 == 0 ? 100 : 256;
        tree_model m{};
        ASSERT_TRUE(tree_model_init(&m, n, 10240 / (1 + seed % 4), 2 + seed % 3));
        std::vector<int> excluded;
        int halvings = 0;
        for (int op = 0; op < 20000; ++op) {
            int32_t before = m.total;
            uint32_t choice = rng() % 8;
            // More than 60 excluded symbols force an inclusion, so at most 61 are out at once.
            // Even with 100 symbols 39 stay in, which keeps the total above zero for the modulo
            // below.
            if (!excluded.empty() && (choice < 3 || excluded.size() > 60)) {
                size_t k = rng() % excluded.size();
                tree_model_include(&m, excluded[k]);
                excluded.erase(excluded.begin() + static_cast<long>(k));
                // An inclusion by itself only adds to the total, so a smaller total afterwards
                // shows that the counts were halved.
                halvings += m.total < before;
            } else {
                // A random target below the total picks symbols in proportion to their counts, and
                // it must never land on an excluded one.
                int s = tree_model_find(&m, rng() % static_cast<uint32_t>(m.total));
                ASSERT_EQ(m.counts[s] & tree_excluded, 0) << "seed " << seed;
                if (choice < 6) {
                    tree_model_count_and_exclude(&m, s);
                } else {
                    tree_model_exclude(&m, s);
                }
                excluded.push_back(s);
            }
            // The full comparison visits every symbol, so it runs on one operation in 101; the
            // limit is checked after each.
            if (op % 101 == 0) {
                expect_tree_matches_counts(m, "random");
            }
            ASSERT_LE(m.total, m.limit) << "seed " << seed;
        }
        EXPECT_GT(halvings, 0) << "seed " << seed;
        tree_model_free(&m);
    }
}

TEST(CoderTreeModel, InclusionPastTheLimitHalvesEveryCountOnce) {
    tree_model m{};
    ASSERT_TRUE(tree_model_init(&m, 256, 10240, 2));
    // Counts 1, 2, 3 and 40 on four symbols, and a big excluded one.
    m.counts[10] = 2;
    m.counts[11] = 3;
    m.counts[12] = 40;
    m.counts[13] = static_cast<uint16_t>(9000 | tree_excluded);
    m.counts[14] = static_cast<uint16_t>(7 | tree_excluded);
    // The counts were set behind the tree's back, so its sums are rebuilt. The total is 251 ones +
    // 2 + 3 + 40 = 296, with symbols 13 and 14 left out.
    tree_model_build(&m);
    ASSERT_EQ(m.total, 256 - 5 + 2 + 3 + 40);
    int32_t before = m.total;
    tree_model_include(&m, 13);  // 296 + 9000 stays within 10240
    EXPECT_EQ(m.total, before + 9000);
    expect_tree_matches_counts(m, "within limit");
    tree_model_count_and_exclude(&m, 12);  // 40 -> 42, excluded
    EXPECT_EQ(m.counts[12], 42 | tree_excluded);
    m.counts[200] = 1000;
    tree_model_build(&m);
    // The total is now 9296 - 40 + 999 = 10255, and the 42 about to come back makes 10297.
    ASSERT_GT(m.total + 42, 10240);
    // Halving rounds up, so 3 becomes 2, 7 becomes 4 and a count of 1 stays 1; no symbol can fall
    // to a zero count and lose its interval. The exclusion bit survives it.
    tree_model_include(&m, 12);  // passes the limit: everything halves
    EXPECT_EQ(m.counts[0], 1);
    EXPECT_EQ(m.counts[10], 1);
    EXPECT_EQ(m.counts[11], 2);
    EXPECT_EQ(m.counts[12], 21);
    EXPECT_EQ(m.counts[13], 4500);
    EXPECT_EQ(m.counts[14], 4 | tree_excluded);  // excluded counts halve too
    expect_tree_matches_counts(m, "halved");
    tree_model_free(&m);
}

TEST(CoderTreeModel, FindClampsTargetsBeyondTheTotal) {
    tree_model m{};
    ASSERT_TRUE(tree_model_init(&m, 256, 10240, 2));
    tree_model_exclude(&m, 255);
    tree_model_exclude(&m, 254);
    // With two symbols out the total is 254, so 254 is the first target past the end. The last
    // included symbol is returned, never an excluded one.
    for (uint32_t t : {254u, 255u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(tree_model_find(&m, t), 253) << "target " << t;
    }
    tree_model_free(&m);
}

}  // namespace
