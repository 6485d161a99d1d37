/*
 * Checks the two reversible steps on plain buffers: splitting a block into columns by position
 * within a record, and replacing bytes by differences. Fixed examples pin the layout in both
 * directions, then random blocks run the full chain. Splitting and joining write to a second
 * buffer, while the delta pair works in place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "preprocess/records.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes split(const bytes& in, uint32_t r) {
    // The 0xEE fill makes any byte left unwritten visible in the comparisons.
    bytes out(in.size(), 0xEE);
    split_records(in.data(), out.data(), static_cast<uint32_t>(in.size()), r);
    return out;
}

TEST(PreprocessRecords, SplitGroupsByOffset) {
    struct row {
        const char* name;
        bytes in;
        uint32_t r;
        bytes out;
    };
    // Column k takes bytes k, k + r, k + 2r and so on. With r = 3 and 10 bytes the unfinished last
    // record lengthens column 0 only, giving lengths 4, 3 and 3. Once r reaches n, each column has
    // at most one byte and the result is a copy.
    const row rows[] = {
        {"r3 n10 partial record", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, {0, 3, 6, 9, 1, 4, 7, 2, 5, 8}},
        {"r2 pairs", {10, 20, 11, 21, 12, 22}, 2, {10, 11, 12, 20, 21, 22}},
        {"r1 copies", {5, 4, 3}, 1, {5, 4, 3}},
        {"r beyond n copies", {5, 4, 3}, 127, {5, 4, 3}},
        {"r equal n copies", {5, 4, 3}, 3, {5, 4, 3}},
        {"r4 n6", {0, 1, 2, 3, 4, 5}, 4, {0, 4, 1, 5, 2, 3}},
    };
    for (const row& c : rows) {
        EXPECT_EQ(split(c.in, c.r), c.out) << c.name;
        bytes back(c.in.size(), 0xEE);
        join_records(c.out.data(), back.data(), static_cast<uint32_t>(c.out.size()), c.r);
        EXPECT_EQ(back, c.in) << c.name;
    }
}

TEST(PreprocessRecords, RecordSizeZeroWritesNothing) {
    bytes in = {1, 2, 3};
    EXPECT_EQ(split(in, 0), bytes(3, 0xEE));
    bytes out(3, 0xEE);
    join_records(in.data(), out.data(), 3, 0);
    EXPECT_EQ(out, bytes(3, 0xEE));
}

TEST(PreprocessRecords, DeltaExamples) {
    struct row {
        const char* name;
        bytes in;
        bytes out;
    };
    // The first byte is kept and every other becomes its difference from the one before, modulo
    // 256: 0x05 - 0xFA gives 0x0B. Differences run across column borders too, so 20 after 12 gives
    // 8.
    const row rows[] = {
        {"ascending text", {0x61, 0x62, 0x63}, {0x61, 0x01, 0x01}},
        {"wraps modulo 256", {0xFA, 0x05}, {0xFA, 0x0B}},
        {"after record split", {10, 11, 12, 20, 21, 22}, {10, 1, 1, 8, 1, 1}},
        {"one byte unchanged", {0x80}, {0x80}},
        {"descending", {3, 1, 0}, {3, 0xFE, 0xFF}},
    };
    for (const row& c : rows) {
        bytes b = c.in;
        delta_encode(b.data(), static_cast<uint32_t>(b.size()));
        EXPECT_EQ(b, c.out) << c.name;
        delta_decode(b.data(), static_cast<uint32_t>(b.size()));
        EXPECT_EQ(b, c.in) << c.name;
    }
}

TEST(PreprocessRecords, RandomBlocksRestoreForEveryRecordSize) {
    const uint32_t seed = 20261222;
    std::mt19937 random(seed);
    for (uint32_t r = 0; r <= 127; ++r) {
        // Sizes just below, at and just above r cover blocks with a missing, a whole and a begun
        // second record. The test of r keeps r - 1 from wrapping at zero.
        for (uint32_t n : {0u, 1u, 2u, r > 0 ? r - 1 : 0u, r, r + 1, 1000u, 4099u}) {
            bytes in(n);
            for (uint8_t& b : in) {
                b = static_cast<uint8_t>(random());
            }
            // Undoing must go in reverse order: the differences were taken on the split bytes, so
            // they are resolved before joining.
            bytes work = split(in, r);
            delta_encode(work.data(), n);
            delta_decode(work.data(), n);
            bytes back(n, 0xEE);
            join_records(work.data(), back.data(), n, r);
            // With r = 0 neither split nor join writes anything, so the fill is all that remains.
            if (r == 0) {
                EXPECT_EQ(back, bytes(n, 0xEE)) << "seed " << seed << " n " << n;
            } else {
                ASSERT_EQ(back, in) << "seed " << seed << " r " << r << " n " << n;
            }
        }
    }
}

}  // namespace
