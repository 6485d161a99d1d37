#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "unit/test_rig.h"
#include "coder/range_coder.h"
#include "coder/run_coder.h"
#include "coder/run_state.h"
#include "common/byte_io.h"
#include "unit/coder_blocks.h"
#include "unit/coder_run_invariants.h"

namespace {

using coder_test::decode_block;
using coder_test::decode_whole_block;
using coder_test::decoded_block;
using coder_test::encode_block;
using coder_test::encode_whole_block;

// Codes one first run and leaves the block open for inspection.
void code_first_run(uint8_t c, uint32_t length, std::vector<uint8_t>* sink) {
    io_reset();
    io_set_output_memory(sink);
    uint8_t record_mode = 1;
    start_block_coding(st, 11, &record_mode);
    encode_run(st, c, length);
    end_first_run(st);
}

TEST(CoderRunCoder, FirstRunTakesItsByteFromWindowListOrTree) {
    struct first_case {
        uint8_t byte;
        uint8_t source;
        uint32_t list_valid, list_count;
        int32_t tree_total;
        int listed_low, listed_high;  // bytes validated on the way (home_listed)
        int length_model;             // the model that coded the length
    };
    const first_case cases[] = {
        // In the window as the fictitious previous run: no list work.
        {0, source_window, 1, 41, 225, 30, 30, 1},
        {5, source_window, 1, 41, 225, 30, 30, 1},
        // Not in the first 20 list entries: 71..52 validated, then the tree
        // (total 205) codes it; 30 leaves the window for the list front.
        {31, source_tree, 21, 41, 204, 52, 71, 0},
        {40, source_tree, 21, 41, 204, 52, 71, 0},
        {200, source_tree, 21, 41, 204, 52, 71, 0},
        // List positions 0 and 11.
        {71, source_list, 1, 40, 224, 30, 30, 0},
        {60, source_list, 12, 40, 213, 61, 71, 0},
    };
    for (const first_case& c : cases) {
        std::vector<uint8_t> out;
        code_first_run(c.byte, 1, &out);
        EXPECT_EQ(st.ring[31].source, c.source) << int(c.byte);
        EXPECT_EQ(st.window_newest, 31) << int(c.byte);
        EXPECT_EQ(st.byte_home[c.byte], 31) << int(c.byte);
        EXPECT_EQ(st.list_valid, c.list_valid) << int(c.byte);
        EXPECT_EQ(st.list_count, c.list_count) << int(c.byte);
        EXPECT_EQ(st.byte_tree.total, c.tree_total) << int(c.byte);
        for (int b = c.listed_low; b <= c.listed_high; ++b) {
            EXPECT_EQ(st.byte_home[b], home_listed) << int(c.byte) << " byte " << b;
        }
        for (int m = 0; m < 5; ++m) {
            // A fresh 7-symbol model has 3 counts to go before its next rebuild.
            EXPECT_EQ(st.length_models[m].until_rebuild, m == c.length_model ? 2 : 3)
                << int(c.byte) << " model " << m;
        }
        EXPECT_EQ(coder_test::check_run_state(), "") << int(c.byte);
        finish_block_coding(st);
        io_reset();
    }
}

// --- Block generators -------------------------------------------------------

std::vector<uint8_t> runs_to_block(const std::vector<std::pair<uint8_t, uint32_t>>& runs) {
    std::vector<uint8_t> block;
    for (const auto& run : runs) {
        block.insert(block.end(), run.second, run.first);
    }
    return block;
}

uint32_t random_length(std::mt19937& rng) {
    switch (rng() % 8) {
        case 0: return 5 + rng() % 12;
        case 1: return 17 + rng() % 300;
        case 2: return 1 + rng() % 4;
        default: return 1;
    }
}

// Maximal runs over `alphabet` bytes drawn with a skew towards recent ones.
std::vector<uint8_t> random_block(std::mt19937& rng, int alphabet, size_t runs) {
    std::vector<std::pair<uint8_t, uint32_t>> list;
    uint8_t last = 0;
    for (size_t i = 0; i < runs; ++i) {
        uint8_t c;
        do {
            uint32_t r = rng() % 100;
            if (r < 40 && !list.empty()) {
                c = list[list.size() - 1 - std::min<size_t>(list.size() - 1, rng() % 8)].first;
            } else if (r < 70 && !list.empty()) {
                c = list[list.size() - 1 - std::min<size_t>(list.size() - 1, 20 + rng() % 40)].first;
            } else {
                c = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet) * (256 / alphabet));
            }
        } while (i > 0 && c == last);
        list.push_back({c, random_length(rng)});
        last = c;
    }
    return runs_to_block(list);
}

// A cycle of 33 bytes (71, 70, 69 from the list front, then 0 to 29 from
// the window) brings every byte back from list position 1 one run after it
// left the window, so each run pushes into the next slot and the pushes wrap
// around the 4096 slots. Byte 30, pushed at the first run and never coded
// again, sits validated at the end of the list until a push drops it.
std::vector<uint8_t> list_wrap_block() {
    std::vector<std::pair<uint8_t, uint32_t>> runs;
    for (int i = 0; i < 4300; ++i) {
        int k = i % 33;
        uint8_t b = static_cast<uint8_t>(k < 3 ? 71 - k : k - 3);
        runs.push_back({b, static_cast<uint32_t>(1 + i % 3)});
    }
    return runs_to_block(runs);
}

struct block_facts {
    int tree_halvings = 0;
    int tree_codings = 0;
    uint8_t home_of_30_after_first = 0;
    uint8_t home_of_30_at_end = 0;
};

// Encodes with the state checked after every run (every check_every-th run
// for long blocks), recording a few facts on the way; then decodes with data
// behind the block and compares.
block_facts round_trip(const std::vector<uint8_t>& block, uint8_t record_mode,
                       const std::string& what, int check_every = 1) {
    block_facts facts;
    int runs = 0;
    int32_t prev_tree = 0;
    std::string broken;
    std::vector<uint8_t> stream = encode_block(block, record_mode, [&] {
        if (broken.empty() && runs % check_every == 0) {
            broken = coder_test::check_run_state();
        }
        if (runs == 0) {
            facts.home_of_30_after_first = st.byte_home[30];
        } else {
            facts.tree_halvings += st.byte_tree.total < prev_tree - 1000;
        }
        facts.tree_codings += st.ring[st.window_newest].source == source_tree;
        facts.home_of_30_at_end = st.byte_home[30];
        prev_tree = st.byte_tree.total;
        ++runs;
    });
    EXPECT_EQ(broken, "") << what;
    EXPECT_GE(stream.size(), 5u) << what;
    if (stream.size() < 5) {
        return facts;
    }
    EXPECT_EQ(stream[0], record_mode) << what;
    size_t n = stream.size();
    uint32_t tail = (uint32_t{stream[n - 3]} << 16) | (uint32_t{stream[n - 2]} << 8) | stream[n - 1];
    EXPECT_EQ(tail, 11 + n) << what;

    std::vector<uint8_t> input = stream;
    input.insert(input.end(), {0x00, 0xFF, 0x12});
    decoded_block d = decode_block(input, block.size());
    EXPECT_FALSE(d.damaged || d.rejected || d.read_past_end) << what;
    EXPECT_EQ(d.record_mode, record_mode) << what;
    EXPECT_EQ(d.consumed, stream.size()) << what;
    EXPECT_TRUE(d.bytes == block) << what;
    return facts;
}

TEST(CoderRunCoder, RandomBlocksRoundTripWithStateIntact) {
    const int alphabets[] = {2, 8, 32, 64, 256};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        int alphabet = alphabets[seed % 5];
        size_t runs = 1 + rng() % 3000;
        round_trip(random_block(rng, alphabet, runs), static_cast<uint8_t>(rng()),
                   "seed " + std::to_string(seed), 5);
    }
}

TEST(CoderRunCoder, ManyTreeCodingsHalveTheByteTree) {
    std::mt19937 rng(77);
    block_facts facts = round_trip(random_block(rng, 256, 30000), 1, "seed 77", 97);
    EXPECT_GT(facts.tree_codings, 5000);
    EXPECT_GT(facts.tree_halvings, 0);
}

TEST(CoderRunCoder, PushesWrappingTheListDropItsOldestEntries) {
    block_facts facts = round_trip(list_wrap_block(), 0x83, "list wrap");
    // No coding from the tree, hence no demotion: only the drop of its
    // validated entry can return byte 30 to the tree.
    EXPECT_EQ(facts.tree_codings, 0);
    EXPECT_EQ(facts.home_of_30_after_first, home_listed);
    EXPECT_EQ(facts.home_of_30_at_end, home_tree);
}

TEST(CoderRunCoder, ExtremeRunLengthsRoundTrip) {
    const uint32_t longest = run_length_limit - 1;
    std::vector<std::pair<uint8_t, uint32_t>> runs = {
        {7, longest}, {0, 1}, {7, 2}, {9, 16}, {10, 17}, {11, 31}, {12, 32}, {13, 1u << 21},
        {7, (1u << 21) - 1}, {255, longest}};
    round_trip(runs_to_block(runs), 1, "extreme lengths");
}

// --- Damaged input -----------------------------------------------------------

std::vector<uint8_t> sample_block(uint32_t seed) {
    std::mt19937 rng(seed);
    return random_block(rng, seed % 2 ? 32 : 256, 200 + rng() % 300);
}

TEST(CoderRunCoder, TruncatedBlocksDecodeOnlyTrueRunsAndReportDamage) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::vector<uint8_t> block = sample_block(seed);
        std::vector<uint8_t> stream = encode_block(block);
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
            decoded_block d = decode_block(prefix, block.size());
            ASSERT_LE(d.consumed, cut);
            ASSERT_TRUE(d.read_past_end || cut == 0) << "seed " << seed << " cut " << cut;
            ASSERT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), block.begin()))
                << "seed " << seed << " cut " << cut;
            if (d.bytes.size() < block.size()) {
                ASSERT_TRUE(d.damaged) << "seed " << seed << " cut " << cut;
            }
            if (cut == 0) {
                EXPECT_EQ(d.record_mode, 0xFF);
            }
        }
    }
}

TEST(CoderRunCoder, GarbageAndFlippedBytesStayInBounds) {
    int damaged = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> input;
        size_t n = 1 + rng() % 50000;
        if (seed % 3 == 0) {
            input = encode_block(sample_block(seed));
            input[1 + rng() % (input.size() - 1)] ^= static_cast<uint8_t>(1 + rng() % 255);
        } else {
            input.resize(rng() % 2000);
            for (uint8_t& b : input) {
                b = static_cast<uint8_t>(seed % 2 ? rng() : (rng() % 4 == 0 ? 0xFF : 0x00));
            }
        }
        decoded_block d = decode_block(input, n);
        ASSERT_LE(d.consumed, input.size()) << "seed " << seed;
        ASSERT_LE(d.bytes.size(), n) << "seed " << seed;
        damaged += d.damaged;
    }
    EXPECT_GT(damaged, 0);
}

TEST(CoderRunCoder, DamageIsStickyAndReadsNothingMore) {
    const uint8_t input[] = {0x01};  // the record byte and nothing else
    io_reset();
    io_set_input_memory(input, sizeof input);
    uint8_t record_mode = 0;
    start_block_coding(st, -1, &record_mode);
    EXPECT_EQ(record_mode, 0x01);
    uint8_t c;
    uint32_t length;
    decode_run(st, &c, &length);
    EXPECT_EQ(length, run_length_damaged);
    EXPECT_TRUE(block_coding_damaged(st));
    const uint8_t* at = io.in_next;
    decode_run(st, &c, &length);
    EXPECT_EQ(length, run_length_damaged);
    EXPECT_EQ(io.in_next, at);
    finish_block_coding(st);
    io_reset();
}

// The whole-block calls keep the coder in registers across runs; they must
// code exactly what run-by-run coding does, and reject exactly the blocks
// it rejects: blocks whose runs overflow n, truncated and garbled streams.
TEST(CoderRunCoder, WholeBlockCallsMatchRunByRunCoding) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> block = seed == 1 ? list_wrap_block() : sample_block(seed);
        std::vector<uint8_t> stream = encode_block(block);
        ASSERT_EQ(encode_whole_block(block), stream) << "seed " << seed;

        uint32_t expected_counts[256] = {};
        for (uint8_t b : block) {
            ++expected_counts[b];
        }
        std::vector<std::vector<uint8_t>> inputs = {stream};
        inputs.emplace_back(stream.begin(), stream.begin() + static_cast<long>(rng() % stream.size()));
        std::vector<uint8_t> flipped = stream;
        flipped[1 + rng() % (flipped.size() - 1)] ^= static_cast<uint8_t>(1 + rng() % 255);
        inputs.push_back(flipped);
        for (size_t n : {block.size(), block.size() - 1 - rng() % (block.size() - 1), block.size() + 7}) {
            for (size_t k = 0; k < inputs.size(); ++k) {
                decoded_block by_run = decode_block(inputs[k], n);
                bool run_sound = !by_run.rejected && !by_run.damaged && by_run.bytes.size() == n;
                coder_test::whole_decoded_block whole = decode_whole_block(inputs[k], n);
                ASSERT_EQ(whole.sound, run_sound) << "seed " << seed << " input " << k << " n " << n;
                ASSERT_EQ(whole.consumed, by_run.consumed) << "seed " << seed << " input " << k;
                if (run_sound) {
                    ASSERT_EQ(whole.bytes, by_run.bytes) << "seed " << seed << " input " << k;
                }
            }
        }
        coder_test::whole_decoded_block whole = decode_whole_block(stream, block.size());
        ASSERT_TRUE(whole.sound);
        ASSERT_EQ(whole.bytes, block) << "seed " << seed;
        ASSERT_TRUE(std::equal(whole.counts, whole.counts + 256, expected_counts)) << "seed " << seed;
    }
}

// Window weights as the coder keeps them (both copies), adding up to at most
// 255, a third of them 0.
void random_window_weights(std::mt19937& rng, uint8_t* weights) {
    uint32_t left = 255;
    for (int k = 0; k < window_records; ++k) {
        weights[k] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % (left / 8 + 1));
        weights[k + window_records] = weights[k];
        left -= weights[k];
    }
}

// The encoder's rank sum over the window: the vector form must agree with
// the record-by-record walk for every pair of records, including the full
// lap of the first run (from == to), on weights as large as they get.
TEST(CoderRunCoder, WindowRankSumMatchesTheWalk) {
    const uint32_t seed = 5;
    std::mt19937 rng(seed);
    alignas(16) uint8_t weights[2 * window_records];  // both copies, as the coder keeps them
    for (int trial = 0; trial < 50; ++trial) {
        random_window_weights(rng, weights);
        for (uint32_t from = 0; from < window_records; ++from) {
            for (uint32_t to = 0; to < window_records; ++to) {
                ASSERT_EQ(ring_weights_between(weights, from, to), ring_weights_between_loop(weights, from, to))
                    << "from " << from << " to " << to << " trial " << trial << " seed " << seed;
            }
        }
    }
}

// The decoder's pick by rank: the vector form must agree with the walk for
// every newest record and every target below 256, including targets past
// the weights' sum (no record) and the full lap of a block's first run.
TEST(CoderRunCoder, WindowPickMatchesTheWalk) {
    const uint32_t seed = 9;
    std::mt19937 rng(seed);
    alignas(16) uint8_t weights[2 * window_records];  // both copies, as the coder keeps them
    for (int trial = 0; trial < 40; ++trial) {
        random_window_weights(rng, weights);
        for (uint32_t newest = 0; newest < window_records; ++newest) {
            for (uint32_t target = 0; target < 256; ++target) {
                uint32_t before_loop = 0xDEAD;
                uint32_t before = 0xBEEF;
                uint32_t want = ring_pick_loop(weights, newest, target, &before_loop);
                ASSERT_EQ(ring_pick(weights, newest, target, &before), want)
                    << "newest " << newest << " target " << target << " trial " << trial << " seed " << seed;
                if (want < window_records) {
                    ASSERT_EQ(before, before_loop) << "newest " << newest << " target " << target;
                }
            }
        }
    }
}

}  // namespace
