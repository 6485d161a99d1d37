// The limited-order sort and the order-4 routine against the definition.

#include <gtest/gtest.h>

#include <string>

#include "sort/pos_table.h"
#include "unit/sort_test_support.h"

using namespace sort_test;

namespace {

const kind all_kinds[] = {kind::random, kind::text, kind::one_byte, kind::pattern, kind::zero_runs,
                          kind::two_symbols};

std::string describe(kind k, size_t n, uint32_t order, uint32_t seed) {
    return std::string(kind_name(k)) + " n=" + std::to_string(n) + " order=" + std::to_string(order) +
           " seed=" + std::to_string(seed);
}

TEST(SortLimited, MatchesDefinitionOnSmallBlocks) {
    const uint32_t orders[] = {3, 4, 5, 6, 16, 255};
    uint32_t seed = 1;
    for (uint32_t order : orders) {
        for (kind k : all_kinds) {
            // from the shortest block the pipeline sorts (n = order + 1,
            // and at least 6) up past one chunk
            for (size_t n : {size_t(order + 1), size_t(order + 2), size_t(order + 37), size_t(1500)}) {
                if (n < 6) continue;
                ++seed;
                SCOPED_TRACE(describe(k, n, order, seed));
                bytes block = make_block(k, n, seed);
                transformed expected = reference_limited(block, order);
                transformed got = forward(block, order, true);
                ASSERT_EQ(got.block, expected.block);
                ASSERT_EQ(got.index, expected.index);
                if (order == 4) {
                    transformed fast = forward(block, 4);
                    ASSERT_EQ(fast.block, expected.block);
                    ASSERT_EQ(fast.index, expected.index);
                }
            }
        }
    }
}

TEST(SortLimited, IndexKeyOfTwoTopBytes) {
    // B[n-k] = B[n-k-1] = 255: the index key is the very last pair bucket.
    for (uint32_t order : {3u, 4u, 6u}) {
        for (uint32_t seed : {7u, 8u, 9u}) {
            SCOPED_TRACE(describe(kind::random, 200, order, seed));
            bytes block = make_block(kind::random, 200, seed);
            block[200 - order] = 0xFF;
            block[200 - order - 1] = 0xFF;
            transformed expected = reference_limited(block, order);
            transformed got = forward(block, order, true);
            EXPECT_EQ(got.block, expected.block);
            EXPECT_EQ(got.index, expected.index);
            if (order == 4) {
                transformed fast = forward(block, 4);
                EXPECT_EQ(fast.block, expected.block);
                EXPECT_EQ(fast.index, expected.index);
            }
        }
    }
}

// Larger blocks: order 3 against the definition; the order-4 routine
// against the general one (they share nothing but the definition).
TEST(SortLimited, LargerBlocks) {
    uint32_t seed = 100;
    for (kind k : all_kinds) {
        for (size_t n : {size_t(1024), size_t(1025), size_t(70000), size_t(300000)}) {
            ++seed;
            SCOPED_TRACE(describe(k, n, 4, seed));
            bytes block = make_block(k, n, seed);
            transformed general = forward(block, 4, true);
            transformed fast = forward(block, 4);
            ASSERT_EQ(general.block, fast.block);
            ASSERT_EQ(general.index, fast.index);
            if (n <= 70000) {
                transformed expected = reference_limited(block, 3);
                transformed got = forward(block, 3);
                ASSERT_EQ(got.block, expected.block);
                ASSERT_EQ(got.index, expected.index);
            }
        }
    }
}

// Blocks that need a second reserve on top of the first one: the chunk
// count is beyond the first reserve's 256 chunks and all 256 buckets, each
// wider than a chunk, are written at once.
TEST(SortLimited, BlockBeyondFirstReserve) {
    const size_t n = 2 * 1024 * 1024 + 3;
    bytes block = make_block(kind::random, n, 4242);
    transformed general = forward(block, 5, true);
    transformed expected = reference_limited(block, 5);
    EXPECT_EQ(general.block, expected.block);
    EXPECT_EQ(general.index, expected.index);
    EXPECT_GT(sort_work.reserves_used, 1u);
    bytes restored = inverse(general, 5);
    EXPECT_TRUE(restored == block);
}

// Up to 261120 bytes the first reserve is at least the chunk count, which
// is all a pass can ever hold beyond the base area.
TEST(SortLimited, SmallerBlocksNeedOneReserve) {
    for (size_t n : {size_t(7), size_t(1024), size_t(1025), size_t(100000), size_t(261120)}) {
        bytes block = make_block(kind::random, n, static_cast<uint32_t>(n));
        transformed t = forward(block, 5);
        EXPECT_EQ(sort_work.reserves_used, 1u) << "n=" << n;
        EXPECT_TRUE(inverse(t, 5) == block) << "n=" << n;
    }
}

TEST(SortLimited, KeptAreasGrowAndAreReused) {
    sort_work_reset();
    bytes small = make_block(kind::text, 5000, 1);
    // small blocks get a first reserve as large as their chunk count
    bytes large = make_block(kind::text, 50000, 2);
    transformed a = forward(small, 6);
    EXPECT_EQ(sort_work.chunk_capacity, 5u);
    EXPECT_EQ(sort_work.reserves_used, 1u);
    const uint8_t* first_base = sort_work.base;
    transformed b = forward(large, 6);
    EXPECT_EQ(sort_work.chunk_capacity, 49u);
    const uint8_t* second_base = sort_work.base;
    transformed c = forward(small, 6);
    EXPECT_EQ(sort_work.base, second_base);
    EXPECT_EQ(sort_work.chunk_capacity, 49u);
    EXPECT_NE(first_base, nullptr);
    EXPECT_EQ(a.block, c.block);
    EXPECT_EQ(a.index, c.index);
    EXPECT_EQ(b.block, reference_limited(large, 6).block);

    forward(small, 4);
    EXPECT_EQ(sort_work.order4_capacity, 5000u);
    forward(large, 4);
    EXPECT_EQ(sort_work.order4_capacity, 50000u);
    transformed d = forward(small, 4);
    EXPECT_EQ(sort_work.order4_capacity, 50000u);
    EXPECT_EQ(d.block, reference_limited(small, 4).block);

    EXPECT_TRUE(inverse(b, 6) == large);
    EXPECT_EQ(sort_work.inverse_capacity, 50000u);
    uint32_t* table = sort_work.successors;
    EXPECT_TRUE(inverse(a, 6) == small);
    EXPECT_EQ(sort_work.successors, table);
    sort_work_reset();
    EXPECT_EQ(sort_work.base, nullptr);
    EXPECT_EQ(sort_work.successors, nullptr);
    EXPECT_EQ(sort_work.order4_high, nullptr);
}

}  // namespace
