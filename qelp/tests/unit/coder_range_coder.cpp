#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "unit/test_rig.h"
#include "coder/range_coder.h"
#include "common/byte_io.h"

namespace {

struct capture {
    std::vector<uint8_t> out;
    capture() {
        io_reset();
        coder_state_reset();
        io_set_output_memory(&out);
    }
    ~capture() { io_reset(); }
    const std::vector<uint8_t>& bytes() {
        io_flush_output();
        return out;
    }
};

// Finishes from a hand-set encoder state; the expected bytes follow the
// finish rules by hand: resolve held + deferred, last byte, 24-bit count.
struct finish_case {
    const char* name;
    uint32_t low, range, pending;
    uint8_t held;
    uint32_t out_count;
    std::vector<uint8_t> expected;
    uint32_t expected_count;
};

TEST(CoderRangeCoder, FinishWritesHeldDeferredLastAndCount) {
    const finish_case cases[] = {
        // Nothing coded: first byte, last = 0, count 11 + 5.
        {"fresh", 0, rc_top, 0, 0x37, 11, {0x37, 0x00, 0x00, 0x00, 0x10}, 16},
        // Top byte 0xFF, low bits >= count / 2: last rounds up to 0x100 and
        // carries into the held byte; deferred bytes become 0x00.
        {"carry at finish", 0x7FFFFFF0, rc_top, 2, 0x5A, 100,
         {0x5B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x69}, 105},
        // Same top byte, low bits below count / 2: no carry, deferred 0xFF.
        {"no carry at finish", 0x7F800000, rc_top, 2, 0x5A, 100,
         {0x5A, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x69}, 105},
        // A carry already in bit 31.
        {"carry bit set", 0x80000000, rc_top, 1, 0x10, 0, {0x11, 0x00, 0x00, 0x00, 0x00, 0x05}, 5},
        // Only the low 24 bits of the count are written.
        {"count wraps", 0, rc_top, 0, 0x01, 0x01FFFFF0, {0x01, 0x00, 0xFF, 0xFF, 0xF5},
         0x01FFFFF5},
        // Range due for one shift step inside the finish: the held byte goes
        // out, bits 23-30 of low become the new held byte.
        {"shift in finish", 0x12345600, 0x800000, 0, 0x42, 0,
         {0x42, 0x24, 0x69, 0x00, 0x00, 0x06}, 6},
    };
    for (const finish_case& c : cases) {
        capture cap;
        rc_begin_encoding(c.held, c.out_count);
        coder.low = c.low;
        coder.range = c.range;
        coder.pending = c.pending;
        EXPECT_EQ(rc_finish_encoding(), c.expected_count) << c.name;
        EXPECT_EQ(cap.bytes(), c.expected) << c.name;
    }
}

TEST(CoderRangeCoder, DeferredBytesResolveAsFFOrAsZeroAfterCarry) {
    // low = 0x7FFFFF00 with a tiny range makes two shift steps whose top byte
    // is 0xFF: both are deferred. The interval then reaches past 2^31.
    struct deferral_case {
        const char* name;
        uint32_t cumulative;  // of 4, after the deferral
        std::vector<uint8_t> expected;
    };
    const deferral_case cases[] = {
        // low 0x7F000000 + 3 * 0x800000 = 0x80800000: carry, so held + 1 and
        // two 0x00; then held = 0x01, finish writes 01 00 and count 8.
        {"carry", 3, {0x5B, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08}},
        // low 0x7F000000 + 0: no carry, top byte 0xFE settles the deferred
        // bytes as 0xFF; held = 0xFE, last = 0 (0 < count / 2).
        {"no carry", 0, {0x5A, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x08}},
    };
    for (const deferral_case& c : cases) {
        capture cap;
        rc_begin_encoding(0x5A, 0);
        coder.low = 0x7FFFFF00;
        coder.range = 0x200;
        rc_encode_pow2(1, c.cumulative, 2);  // two deferring shift steps first
        EXPECT_EQ(coder.pending, 2u) << c.name;
        EXPECT_EQ(rc_finish_encoding(), 8u) << c.name;
        EXPECT_EQ(cap.bytes(), c.expected) << c.name;
    }
}

struct coded_symbol {
    uint32_t count, cumulative, total;  // total 0: 2^bits
    unsigned bits;
};

std::vector<coded_symbol> random_symbols(std::mt19937& rng, size_t n) {
    std::vector<coded_symbol> symbols;
    for (size_t i = 0; i < n; ++i) {
        coded_symbol s{};
        switch (rng() % 4) {
            case 0:  // raw bits
                s.bits = 2 + rng() % 20;
                s.count = 1;
                s.cumulative = rng() & ((1u << s.bits) - 1);
                break;
            case 1:  // power-of-two total, wide symbol
                s.bits = 2 + rng() % 9;
                s.cumulative = rng() % (1u << s.bits);
                s.count = 1 + rng() % ((1u << s.bits) - s.cumulative);
                break;
            case 2:  // near-certain symbol: makes long 0xFF stretches likely
                s.total = 65535;
                s.cumulative = rng() % 2 ? 0 : 1;
                s.count = 65534;
                break;
            default:
                s.total = 2 + rng() % 65534;
                s.cumulative = rng() % s.total;
                s.count = 1 + rng() % (s.total - s.cumulative);
                break;
        }
        symbols.push_back(s);
    }
    return symbols;
}

TEST(CoderRangeCoder, RandomSymbolsRoundTripAndDecoderStopsAtTheEnd) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::vector<coded_symbol> symbols = random_symbols(rng, rng() % 400);
        uint8_t first = static_cast<uint8_t>(rng());
        uint32_t initial = rng() % 1000;
        std::vector<uint8_t> stream;
        {
            capture cap;
            rc_begin_encoding(first, initial);
            for (const coded_symbol& s : symbols) {
                if (s.total != 0) {
                    rc_encode(s.count, s.cumulative, s.total);
                } else {
                    rc_encode_pow2(s.count, s.cumulative, s.bits);
                }
            }
            uint32_t count = rc_finish_encoding();
            stream = cap.bytes();
            ASSERT_EQ(count, initial + stream.size()) << "seed " << seed;
        }
        ASSERT_GE(stream.size(), 5u) << "seed " << seed;
        EXPECT_EQ(stream[0], first) << "seed " << seed;
        size_t n = stream.size();
        uint32_t tail = (uint32_t{stream[n - 3]} << 16) | (uint32_t{stream[n - 2]} << 8) | stream[n - 1];
        EXPECT_EQ(tail, (initial + n) & 0xFFFFFF) << "seed " << seed;

        std::vector<uint8_t> input = stream;
        input.push_back(0x99);
        io_reset();
        coder_state_reset();
        io_set_input_memory(input.data(), input.size());
        ASSERT_EQ(rc_begin_decoding(), first) << "seed " << seed;
        for (size_t i = 0; i < symbols.size(); ++i) {
            const coded_symbol& s = symbols[i];
            uint32_t t = s.total != 0 ? rc_decode_target(s.total) : rc_decode_target_pow2(s.bits);
            ASSERT_GE(t, s.cumulative) << "seed " << seed << " symbol " << i;
            ASSERT_LT(t, s.cumulative + s.count) << "seed " << seed << " symbol " << i;
            rc_consume(s.count, s.cumulative);
        }
        rc_finish_decoding();
        EXPECT_EQ(io_get_byte(), 0x99) << "seed " << seed;
        EXPECT_FALSE(rc_read_past_end()) << "seed " << seed;
        io_reset();
    }
}

TEST(CoderRangeCoder, BeginDecodingAtEndOfInputReadsNothing) {
    io_reset();
    coder_state_reset();
    coder.range = 12345;
    io_set_input_memory(nullptr, 0);
    EXPECT_EQ(rc_begin_decoding(), -1);
    EXPECT_EQ(coder.range, 12345u);

    // One byte only: the second read runs past the end and enters as 0xFF.
    const uint8_t one[] = {0x07};
    io_set_input_memory(one, 1);
    EXPECT_EQ(rc_begin_decoding(), 0x07);
    EXPECT_EQ(coder.held_byte, 0xFF);
    EXPECT_EQ(coder.low, 0x7Fu);
    EXPECT_TRUE(rc_read_past_end());
    io_reset();
}

}  // namespace
