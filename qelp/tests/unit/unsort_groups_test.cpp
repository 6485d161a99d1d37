// The group passes of the limited-order inverse: the refinement has a
// plain loop and one for few large groups; both must mark the same rows.

#include <gtest/gtest.h>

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
            transformed t = forward(make_block(k, n, seed), 8);
            const uint32_t rows = static_cast<uint32_t>(n);
            std::vector<uint32_t> counts = byte_counts(t.block);
            uint32_t starts[257];
            unsort_starts_from_counts(counts.data(), rows, starts);

            std::vector<uint32_t> targets(n);
            std::vector<uint8_t> from(unsort_group_bytes(rows));
            uint32_t groups = order2_groups(from.data(), targets.data(), t.block.data(), starts, rows);
            EXPECT_EQ(from[0], 1);
            for (uint32_t m = 2; m < 8; ++m) {
                std::vector<uint8_t> plain(unsort_group_bytes(rows), 0x77);
                std::vector<uint8_t> sparse(unsort_group_bytes(rows), 0x33);
                uint32_t a = refine_groups(from.data(), plain.data(), t.block.data(), targets.data(), rows, false);
                uint32_t b = refine_groups(from.data(), sparse.data(), t.block.data(), targets.data(), rows, true);
                ASSERT_EQ(a, b) << "order " << m + 1;
                ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + n, sparse.begin())) << "order " << m + 1;
                // Finer groups keep every coarser start.
                for (uint32_t r = 0; r < rows; ++r) {
                    ASSERT_TRUE(plain[r] == 0 || plain[r] == 1);
                    ASSERT_TRUE(from[r] == 0 || plain[r] == 1) << "row " << r << " order " << m + 1;
                }
                ASSERT_GE(a, groups);
                groups = a;
                from = plain;
            }
        }
    }
}

}  // namespace
