// The worked examples of the block-sorting transforms and their inverses.

#include <gtest/gtest.h>

#include <string>

#include "common/settings.h"
#include "unit/sort_test_support.h"

using namespace sort_test;

namespace {

struct forward_case {
    const char* input;
    uint32_t order;
    bool general;  // order 4 through sort_block instead of sort_block_order4
    const char* output;
    // At orders 3 and 4 this is the row of the input's last byte, at order 0 the row of its first:
    // mississippi has 6, an i, against 1, its single m.
    uint32_t index;
};

// Rows are ordered by the bytes before each position, nearest first and wrapping round the ends,
// and each row puts out the byte at its position. In abracadabra the a at 0 and the c at 4 both
// follow a, r, b, a read backward, so orders 3 and 4 leave them in input order: bdbac. Order 0
// reads on, finds d against a, and puts the c first: bdbca.
const forward_case forward_cases[] = {
    {"abracadabra", 3, false, "bdbacrraaaa", 10}, {"abracadabra", 4, false, "bdbacrraaaa", 10},
    {"abracadabra", 4, true, "bdbacrraaaa", 10},  {"mississippi", 3, false, "smspipissii", 6},
    {"mississippi", 4, false, "smspipissii", 6},  {"mississippi", 4, true, "smspipissii", 6},
    {"abracadabra", 0, false, "bdbcarraaaa", 4},  {"mississippi", 0, false, "smspipissii", 1},
    {"abcabcabc", 0, false, "bbbcccaaa", 8},
};

TEST(SortGolden, ForwardExamples) {
    for (const auto& c : forward_cases) {
        SCOPED_TRACE(std::string(c.input) + " order " + std::to_string(c.order) + (c.general ? " general" : ""));
        transformed t = forward(from_text(c.input), c.order, c.general);
        EXPECT_EQ(std::string(t.block.begin(), t.block.end()), c.output);
        EXPECT_EQ(t.index, c.index);
    }
}

// The fifth context byte settles the tie that order 4 leaves between positions 0 and 4, so the
// result already equals the one for order 0.
TEST(SortGolden, AbracadabraAtOrderFiveDiffersFromOrderFour) {
    transformed t = forward(from_text("abracadabra"), 5);
    EXPECT_EQ(std::string(t.block.begin(), t.block.end()), "bdbcarraaaa");
}

struct inverse_case {
    const char* input;
    uint32_t index;
    uint32_t order;
    const char* output;
};

const inverse_case inverse_cases[] = {
    {"bdbacrraaaa", 10, 3, "abracadabra"}, {"bdbacrraaaa", 10, 4, "abracadabra"},
    {"smspipissii", 6, 3, "mississippi"},  {"smspipissii", 6, 4, "mississippi"},
    {"bdbcarraaaa", 4, 0, "abracadabra"},  {"smspipissii", 1, 0, "mississippi"},
    // order bytes 1 and 2 are read as order 3
    {"bdbacrraaaa", 10, 1, "abracadabra"}, {"smspipissii", 6, 2, "mississippi"},
};

TEST(SortGolden, InverseExamples) {
    for (const auto& c : inverse_cases) {
        SCOPED_TRACE(std::string(c.input) + " order " + std::to_string(c.order));
        transformed t{from_text(c.input), c.index};
        // Both ways of calling the inverse must restore the same text, and so must the streaming
        // form below.
        for (bool with_counts : {true, false}) {
            bytes out = inverse(t, c.order, with_counts);
            EXPECT_EQ(std::string(out.begin(), out.end()), c.output);
        }
        bytes streamed = inverse_to_output(t, c.order);
        EXPECT_EQ(std::string(streamed.begin(), streamed.end()), c.output);
    }
}

TEST(SortGolden, OrderFourBlockIsInconsistentAtOrderFive) {
    transformed t{from_text("bdbacrraaaa"), 10};
    // Starts as ok so that an inverse which reports nothing fails the test; the bytes it returns
    // are ignored.
    qelp_status status = qelp_status::ok;
    inverse(t, 5, true, &status);
    EXPECT_EQ(status, qelp_status::inconsistent_block);
}

TEST(SortGolden, OneRepeatedByteIsItsOwnTransformAtEveryOrder) {
    // Longer than the largest order tried, 255. All contexts are equal, so the expected index is
    // the last row, 299.
    const bytes block(300, 'z');
    for (uint32_t order : {0u, 3u, 4u, 5u, 6u, 16u, 255u}) {
        SCOPED_TRACE(order);
        transformed t = forward(block, order);
        EXPECT_EQ(t.block, block);
        EXPECT_EQ(t.index, block.size() - 1);
        EXPECT_EQ(inverse({block, uint32_t(block.size() - 1)}, order), block);
    }
}

TEST(SortGolden, UnlimitedPrintsTwoHundredFiftySixDigits) {
    std::string expected;
    // The digits run 0 to 9 over and over without a line end; the last, for 255, is 5.
    for (int c = 0; c < 256; ++c) expected += char('0' + c % 10);
    settings_reset();
    settings.verbosity = 1;
    testing::internal::CaptureStderr();
    forward(from_text("abracadabra"), 0);
    std::string printed = testing::internal::GetCapturedStderr();
    settings_reset();
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(printed.back(), '5');

    // With the settings back at their defaults, neither order may print anything.
    testing::internal::CaptureStderr();
    forward(from_text("abracadabra"), 0);
    forward(from_text("abracadabra"), 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
