// The group passes of the limited-order inverse: the refinement has a
// plain loop and one for few large groups; both must mark the same rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sort/unsort_common.h"
#include "sort/unsort_groups.h"
#include "unit/sort_test_support.h"

using namespace sort_test;

namespace {

TEST(UnsortGroups, BothRefinementLoopsMarkTheSameGroups) {
    const kind kinds[] = {kind::random, kind::text, kind::pattern, kind::zero_runs, kind::two_symbols, kind::one_byte};
    uint32_t seed = 4100;
    for (kind k : kinds) {
        for (size_t n : {size_t(9), size_t(700), size_t(30000)}) {
            ++seed;
            SCOPED_TRACE(std::string(kind_name(k)) + " n=" + std::to_string(n) + " seed=" + std::to_string(seed));
            // Order 8 matches the last refinement below, and n = 9 is order + 1, the shortest
            // block sorted at that order.
            transformed t = forward(make_block(k, n, seed), 8);
            const uint32_t rows = static_cast<uint32_t>(n);
            std::vector<uint32_t> counts = byte_counts(t.block);
            uint32_t starts[257];
            ASSERT_TRUE(unsort_starts_from_counts(counts.data(), rows, starts));

            std::vector<uint32_t> table(n);
            uint32_t groups = 0;
            ASSERT_TRUE(order2_groups(table.data(), t.block.data(), starts, rows, &groups));
            // Each entry packs a target row with two mark vectors; v (0 or 1) picks the vector,
            // and a 1 means a group starts at that row.
            auto marks = [&](const std::vector<uint32_t>& entries, uint32_t v) {
                std::vector<uint32_t> out(n);
                for (size_t r = 0; r < n; ++r) out[r] = unsort_mark(entries[r], v);
                return out;
            };
            auto targets = [&](const std::vector<uint32_t>& entries) {
                std::vector<uint32_t> out(n);
                for (size_t r = 0; r < n; ++r) out[r] = entries[r] & unsort_row_mask;
                return out;
            };
            std::vector<uint32_t> from = marks(table, 0);
            // Row 0 has no row before it, so it must open a group.
            EXPECT_EQ(from[0], 1u);
            ASSERT_EQ(std::count(from.begin(), from.end(), 1u), groups);
            // order2_groups fills vector 0 only, so the first refinement writes into a cleared
            // vector 1.
            EXPECT_EQ(marks(table, 1), std::vector<uint32_t>(n, 0));
            const std::vector<uint32_t> original_targets = targets(table);
            uint32_t v = 0;
            // m is the order the groups already have: m = 2 refines to order 3, and m = 7 ends at
            // order 8.
            for (uint32_t m = 2; m < 8; ++m) {
                // Refinement writes into the table it reads, so each loop needs its own copy of
                // the same input.
                std::vector<uint32_t> plain = table;
                std::vector<uint32_t> sparse = table;
                uint32_t a = refine_groups(plain.data(), v, t.block.data(), rows, false);
                uint32_t b = refine_groups(sparse.data(), v, t.block.data(), rows, true);
                ASSERT_EQ(a, b) << "order " << m + 1;
                // Comparing whole entries covers the targets and both mark vectors at once.
                ASSERT_EQ(plain, sparse) << "order " << m + 1;
                // The targets and the vector read survive, and finer groups
                // keep every coarser start.
                ASSERT_EQ(targets(plain), original_targets);
                ASSERT_EQ(marks(plain, v), from);
                std::vector<uint32_t> finer = marks(plain, 1 - v);
                ASSERT_EQ(std::count(finer.begin(), finer.end(), 1u), a);
                for (uint32_t r = 0; r < rows; ++r) {
                    // A row that started a group at order m must still start one at m + 1; new
                    // starts may appear between.
                    ASSERT_TRUE(from[r] == 0 || finer[r] == 1) << "row " << r << " order " << m + 1;
                }
                ASSERT_GE(a, groups);
                groups = a;
                from = finer;
                table = plain;
                // The vectors swap roles. From the second pass on, the one written is not blank:
                // it still holds the marks from two orders below, e.g. order 2 when order 4 is
                // made.
                v = 1 - v;
            }
        }
    }
}

}  // namespace
