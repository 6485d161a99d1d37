// The folding CRC against the byte tables: every length around the fold
// sizes, at odd addresses and from any register value.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/crc32.h"
#include "codec/crc32_fast.h"

TEST(Crc32Fast, EqualsTableCrcForEveryLengthAndOffset) {
    const uint32_t seed = 20261222u;
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(4096 + 16);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (size_t count = 0; count <= 600; ++count) {
        for (size_t offset : {0u, 1u, 5u, 15u}) {
            const uint32_t start = random();
            ASSERT_EQ(Crc32UpdateFast(start, bytes.data() + offset, count),
                      Crc32Update(start, bytes.data() + offset, count))
                << "seed " << seed << " count " << count << " offset " << offset;
        }
    }
    // A whole buffer, as a frame piece would be.
    EXPECT_EQ(Crc32UpdateFast(CRC32_INITIAL, bytes.data(), 4096),
              Crc32Update(CRC32_INITIAL, bytes.data(), 4096));
}

TEST(Crc32Fast, FoldingPathAloneMatchesTables) {
    if (!Crc32FoldingAvailable()) GTEST_SKIP() << "no carry-less multiplication";
    std::vector<uint8_t> bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151u + 7u);
    for (size_t count = 64; count <= bytes.size(); count += 16) {
        EXPECT_EQ(Crc32UpdateFolding(0x12345678u, bytes.data(), count),
                  Crc32Update(0x12345678u, bytes.data(), count))
            << "count " << count;
    }
    // The standard check value of the nine digits.
    const uint8_t digits[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32UpdateFast(CRC32_INITIAL, digits, 9) ^ CRC32_INITIAL, 0xCBF43926u);
}
