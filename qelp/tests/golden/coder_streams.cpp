// Complete coded blocks for short byte sequences: every maximal run coded in
// order after record byte 0x01 and 11 bytes of block record. They cover the
// first-run window case, list and tree codings, and deferred bytes written
// as 0xFF and as 0x00 after a carry.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unit/test_rig.h"
#include "unit/coder_blocks.h"

namespace {

using coder_test::hex;

struct golden_case {
    const char* block;
    const char* stream;
};

const golden_case golden_cases[] = {
    {"00 00 00 00 00 00", "01 a1 ed 00 00 11"},
    {"61 61 61 62 62 63", "01 d1 94 e6 f5 2e 00 00 14"},
    {"7a 61 62 ff 00 63 63 61 ff 7a 61", "01 d8 d0 9e 62 01 bc a0 ac 36 81 00 0d 72 00 00 1c"},
    {"ff 7a 62 7a 7a 00 00 62 61 61", "01 ff be 31 69 f8 c2 9f 00 2b 14 00 00 19"},
};

TEST(CoderGolden, EncodesExactStreams) {
    for (const golden_case& g : golden_cases) {
        EXPECT_EQ(coder_test::encode_block(hex(g.block)), hex(g.stream)) << "block " << g.block;
    }
}

TEST(CoderGolden, DecodesExactStreamsAndConsumesThemWhole) {
    for (const golden_case& g : golden_cases) {
        std::vector<uint8_t> stream = hex(g.stream);
        std::vector<uint8_t> block = hex(g.block);
        // Whatever follows the block must be left unread.
        std::vector<uint8_t> input = stream;
        input.insert(input.end(), {0xAA, 0x55, 0x00});
        coder_test::decoded_block d = coder_test::decode_block(input, block.size());
        EXPECT_EQ(d.bytes, block) << "stream " << g.stream;
        EXPECT_EQ(d.consumed, stream.size()) << "stream " << g.stream;
        EXPECT_EQ(d.record_mode, 0x01);
        EXPECT_FALSE(d.damaged || d.rejected || d.read_past_end) << "stream " << g.stream;
    }
}

// The coder's part of whole compressed blocks: the sorted blocks of
// "abracadabra" at orders 6 and 3 and of "mississippi mississippi" at order
// 0, each a permutation of its input, code to exactly these bytes.
struct sorted_case {
    const char* input;
    const char* sorted;
    const char* stream;
};

const sorted_case sorted_cases[] = {
    {"abracadabra", "bdbcarraaaa", "01 d1 ca 65 ef 2e af be 5a b3 b6 00 00 19"},
    {"abracadabra", "bdbacrraaaa", "01 d1 ca 65 ef 2e 95 4c d2 b3 c6 00 00 19"},
    {"mississippi mississippi", "mss mssppiippiissssiiii",
     "01 d5 02 c7 e0 00 ac ac e1 27 da 87 17 ce 29 00 00 1d"},
};

TEST(CoderGolden, SortedBlocksOfWholeStreams) {
    for (const sorted_case& g : sorted_cases) {
        std::string input = g.input;
        std::string sorted = g.sorted;
        std::vector<uint8_t> block(sorted.begin(), sorted.end());
        std::sort(input.begin(), input.end());
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, input) << g.sorted;
        std::vector<uint8_t> stream = hex(g.stream);
        EXPECT_EQ(coder_test::encode_block(block), stream) << g.sorted;
        coder_test::decoded_block d = coder_test::decode_block(stream, block.size());
        EXPECT_EQ(d.bytes, block) << g.sorted;
        EXPECT_EQ(d.consumed, stream.size()) << g.sorted;
    }
}

}  // namespace
