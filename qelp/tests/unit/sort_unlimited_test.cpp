// The unlimited-order sort against the definition, including the long
// repeats that make a byte-by-byte comparison sort quadratic.

#include <gtest/gtest.h>

#include <string>

#include "unit/sort_test_support.h"

using namespace sort_test;

namespace {

TEST(SortUnlimited, MatchesDefinitionOnSmallBlocks) {
    const kind kinds[] = {kind::random, kind::text, kind::one_byte, kind::pattern, kind::zero_runs,
                          kind::two_symbols};
    uint32_t seed = 500;
    for (kind k : kinds) {
        for (size_t n = 1; n <= 64; ++n) {
            ++seed;
            SCOPED_TRACE(std::string(kind_name(k)) + " n=" + std::to_string(n) + " seed=" + std::to_string(seed));
            bytes block = make_block(k, n, seed);
            transformed expected = reference_unlimited(block);
            transformed got = forward(block, 0);
            ASSERT_EQ(got.block, expected.block);
            ASSERT_EQ(got.index, expected.index);
        }
        for (size_t n : {size_t(1000), size_t(4099)}) {
            ++seed;
            SCOPED_TRACE(std::string(kind_name(k)) + " n=" + std::to_string(n) + " seed=" + std::to_string(seed));
            bytes block = make_block(k, n, seed);
            transformed expected = reference_unlimited_doubling(block);
            transformed got = forward(block, 0);
            ASSERT_EQ(got.block, expected.block);
            ASSERT_EQ(got.index, expected.index);
        }
    }
}

TEST(SortUnlimited, TheReferencesAgree) {
    // The doubling reference stands in for the quadratic one on large
    // blocks, so it has to agree with it where both run.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        bytes block = make_block(seed % 2 ? kind::pattern : kind::text, 300, seed);
        transformed slow = reference_unlimited(block);
        transformed doubling = reference_unlimited_doubling(block);
        ASSERT_EQ(slow.block, doubling.block) << "seed " << seed;
        ASSERT_EQ(slow.index, doubling.index) << "seed " << seed;
    }
}

TEST(SortUnlimited, LongRepeats) {
    struct repeat_case {
        const char* name;
        bytes block;
    };
    bytes runs(50000, 0);
    for (size_t i = 0; i < runs.size(); i += 12000) runs[i] = 'x';
    // The Fibonacci word nests its repeats as deep as a block can.
    bytes fibonacci;
    {
        std::string shorter = "a", longer = "ab";
        while (longer.size() < 20000) {
            std::string next = longer + shorter;
            shorter = longer;
            longer = next;
        }
        fibonacci.assign(longer.begin(), longer.begin() + 20000);
    }
    // Every other byte is the smallest: half the positions start a
    // leftmost-S substring, which leaves the suffix sorter's recursion no
    // spare room in the row table.
    bytes alternating(30000, 'a');
    {
        std::mt19937 rng(13);
        for (size_t i = 1; i < alternating.size(); i += 2) alternating[i] = uint8_t('b' + rng() % 2);
    }
    const repeat_case cases[] = {
        {"Fibonacci word", fibonacci},
        {"low bytes between random high ones", alternating},
        {"1000-byte unit repeated", repeat_unit(1000, 40000, 11)},
        {"3-byte unit repeated", repeat_unit(3, 30001, 12)},
        {"long zero runs", runs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transformed expected = reference_unlimited_doubling(c.block);
        transformed got = forward(c.block, 0);
        ASSERT_EQ(got.index, expected.index);
        ASSERT_TRUE(got.block == expected.block);
    }
    bytes same(1 << 20, 0x41);
    transformed got = forward(same, 0);
    EXPECT_EQ(got.index, same.size() - 1);
    EXPECT_TRUE(got.block == same);
}

TEST(SortUnlimited, PrefixZeroSortsBeforeLongerKeysEndingTheSame) {
    // "aaab": prefix 0 ("a") is a proper backward prefix of prefixes 1 and 2.
    transformed t = forward(from_text("aaab"), 0);
    transformed expected = reference_unlimited(from_text("aaab"));
    EXPECT_EQ(t.block, expected.block);
    EXPECT_EQ(t.index, expected.index);
    EXPECT_EQ(t.block[0], 'a');  // row 0 is prefix 0, followed by B[1]
}

}  // namespace
