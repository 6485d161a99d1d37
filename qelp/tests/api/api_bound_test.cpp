// The bound against real streams: random, incompressible and adversarial
// inputs at every block layout the options give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_support.h"

using namespace api_test;

namespace {

// Inputs that are hard on the coder in different ways after the sort.
bytes adversarial(int kind, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out(n);
    switch (kind) {
        case 0:  // incompressible
            return random_bytes(n, seed);
        case 1:  // every byte differs from its neighbours: runs of one
            for (size_t i = 0; i < n; ++i) {
                uint8_t b = static_cast<uint8_t>(rng());
                out[i] = i > 0 && b == out[i - 1] ? static_cast<uint8_t>(b + 1) : b;
            }
            return out;
        case 2:  // two symbols at random: short runs, every byte in the window
            for (auto& b : out) b = (rng() & 1) ? 'a' : 'b';
            return out;
        case 3:  // rare bytes among common ones, so the tree is full and skewed
            for (auto& b : out) b = rng() % 16 ? static_cast<uint8_t>(rng() % 4) : static_cast<uint8_t>(rng());
            return out;
        case 4:  // long runs of random lengths: the raw length fields
            for (size_t i = 0; i < n;) {
                size_t length = 1 + rng() % (rng() % 8 ? 40 : 70000);
                uint8_t b = static_cast<uint8_t>(rng());
                for (size_t j = 0; j < length && i < n; ++j) out[i++] = b;
            }
            return out;
        default:  // text
            return text_bytes(n, seed);
    }
}

TEST(LibraryBound, HoldsForEveryKindSizeAndLayout) {
    const unsigned block_sizes[] = {32768, 131072, 1703936};
    const unsigned orders[] = {0, 3, 4, 5, 6, 255};
    const size_t sizes[] = {0, 1, 5, 6, 7, 200, 255, 256, 257, 4000, 32767, 32768, 32769, 140000};
    uint32_t seed = 100;
    for (unsigned block_size : block_sizes) {
        for (unsigned order : orders) {
            qelp_options options;
            qelp_options_init(&options);
            options.block_size = block_size;
            options.order = order;
            for (size_t n : sizes) {
                for (int kind = 0; kind < 6; ++kind) {
                    bytes input = adversarial(kind, n, ++seed);
                    int code = -1;
                    bytes stream = compress(input, &options, &code);
                    ASSERT_EQ(code, QELP_OK) << "kind " << kind << " n " << n;
                    EXPECT_LE(stream.size(), qelp_compress_bound(n, &options))
                        << "kind " << kind << " n " << n << " block " << block_size << " order " << order;
                }
            }
        }
    }
}

TEST(LibraryBound, HoldsWithRecordsAndDeltas) {
    for (unsigned record_size : {2u, 3u, 127u}) {
        for (int incremental : {0, 1}) {
            qelp_options options;
            qelp_options_init(&options);
            options.block_size = 65536;
            options.record_size = record_size;
            options.incremental = incremental;
            for (int kind = 0; kind < 6; ++kind) {
                bytes input = adversarial(kind, 150000, 900 + kind);
                int code = -1;
                bytes stream = compress(input, &options, &code);
                ASSERT_EQ(code, QELP_OK);
                EXPECT_LE(stream.size(), qelp_compress_bound(input.size(), &options)) << kind;
            }
        }
    }
}

// The bound grows with the input and never falls below what a stored
// stream would take; it depends on the block layout, not on the data.
TEST(LibraryBound, RisesWithTheInputAndCoversStoredBlocks) {
    for (unsigned order : {0u, 6u, 255u}) {
        qelp_options options;
        qelp_options_init(&options);
        options.block_size = 32768;
        options.order = order;
        size_t previous = 0;
        for (size_t n = 0; n < 70000; n += n < 300 ? 1 : 997) {
            size_t bound = qelp_compress_bound(n, &options);
            ASSERT_GT(bound, 0u);
            EXPECT_GE(bound, previous) << n;
            size_t blocks = (n + 32767) / 32768;
            EXPECT_GE(bound, 6 + n + 10 * blocks) << n;
            previous = bound;
        }
    }
    EXPECT_EQ(qelp_compress_bound(1000, nullptr), qelp_compress_bound(1000, [] {
                  static qelp_options defaults;
                  qelp_options_init(&defaults);
                  return &defaults;
              }()));
}

}  // namespace
