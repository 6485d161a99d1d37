/*
 * Drives whole blocks through compression and decompression, in memory for most tests and through
 * the built program for the progress messages. Valid blocks must come back unchanged with the
 * order and record mode taken from the stream, while damaged ones must end in the right status and
 * message. Settings and io are global, so tests reset them between the compressing and the
 * decompressing side; otherwise the decoder could appear right merely because the values were
 * still set.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>

#include "common/settings.h"
#include "unit/cli_run_binary.h"
#include "stream/block_pipeline.h"
#include "stream/stream_format.h"
#include "unit/stream_test_io.h"

namespace {

using namespace qelp_test;

// Gives each test default settings and a fresh io, and puts the settings back afterwards so that
// nothing leaks into other tests.
class PipelineBlock : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        io_reset();
    }
    void TearDown() override { settings_reset(); }
};

// Draws from five letters only, so the blocks are repetitive enough to be compressed instead of
// stored. The same n and seed give the same bytes.
bytes sample_block(uint32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    bytes b(n);
    for (uint8_t& x : b) {
        x = static_cast<uint8_t>('a' + random() % 5);
    }
    return b;
}

TEST_F(PipelineBlock, RestoresEveryOrderAndRecordMode) {
    const uint32_t seed = 77;
    struct row {
        uint32_t order;
        uint8_t record_mode;
        uint32_t n;
    };
    const row rows[] = {
        {6, 0x01, 1000}, {0, 0x01, 1000}, {3, 0x01, 6}, {4, 0x01, 5000}, {5, 0x01, 6},
        {0, 0x01, 6},    {255, 0x01, 256}, {3, 0x84, 3000}, {0, 0x83, 999}, {4, 0x81, 2000},
        {6, 0x7F, 130},  {16, 0x10, 4096}, {0, 0x81, 7},
    };
    for (const row& c : rows) {
        settings_reset();
        settings.context_order = c.order;
        settings.record_mode = c.record_mode;
        bytes in = sample_block(c.n, seed + c.n);
        bytes packed = compress_memory(in);
        // Stops before the fixed offsets below are read. Offset 12 tells a compressed block from a
        // stored one, 13 to 15 hold the index, 16 the order and 17 the record byte.
        ASSERT_GT(packed.size(), 12u);
        EXPECT_EQ(packed[12], 1) << "compressed, order " << c.order << " n " << c.n;
        EXPECT_EQ(packed[16], static_cast<uint8_t>(c.order));
        EXPECT_EQ(packed[17], c.record_mode) << "the record byte leads the coder's output";
        // Clears the order and record mode, so that decoding has to find both in the stream; the
        // last check shows that the record mode was put back from there.
        settings_reset();
        EXPECT_EQ(decompress_memory(packed), in)
            << "seed " << seed << " order " << c.order << " mode " << int(c.record_mode) << " n " << c.n;
        EXPECT_EQ(settings.record_mode, c.record_mode);
    }
}

TEST_F(PipelineBlock, SingleValueBlockIsOneRun) {
    settings.context_order = 3;
    bytes in(5000, 0x42);
    bytes packed = compress_memory(in);
    // The bound covers the headers as well as the coded run.
    EXPECT_LT(packed.size(), 30u);
    settings_reset();
    EXPECT_EQ(decompress_memory(packed), in);
}

// abracadabra at order 6 with the given index, order and record bytes; the
// coder's output is taken from the valid stream.
bytes patched_abracadabra(int32_t index, int order, bool cut_after_index) {
    bytes s = {0x51, 0x50, 0x0a, 0x04, 0x01, 0x0b, 0x42, 0x48, 0x00, 0x00, 0x0b, 0x00, 0x01};
    // The index takes three bytes, high byte first, so 10 becomes 00 00 0a. A negative index
    // leaves the field out, which lets a caller append a partial one.
    if (index >= 0) {
        s.push_back(static_cast<uint8_t>(index >> 16));
        s.push_back(static_cast<uint8_t>(index >> 8));
        s.push_back(static_cast<uint8_t>(index));
    }
    // Returns before the order byte, so the caller can end the stream there or append an order of
    // its own.
    if (cut_after_index) {
        return s;
    }
    s.push_back(static_cast<uint8_t>(order));
    const bytes coded = {0x01, 0xd1, 0xca, 0x65, 0xef, 0x2e, 0xaf, 0xbe, 0x5a, 0xb3, 0xb6, 0x00, 0x00, 0x19};
    return concat(s, coded);
}

TEST_F(PipelineBlock, CorruptBlocksAreRejected) {
    // These two begin directly with a block header, without the file header the other streams
    // have. The three bytes after 0x42 0x48 are the block size: 0x800000, which is 2^23, and 0.
    bytes huge_block = {0x42, 0x48, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01};
    bytes short_block = {0x42, 0x48, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01};
    const bytes whole = patched_abracadabra(10, 6, false);
    const bytes coder_cut(whole.begin(), whole.end() - 6);
    struct row {
        const char* name;
        bytes stream;
    };
    // The block has 11 bytes, so 10 is the last valid index and 11 the first bad one. The cut
    // streams end inside or just before each later field in turn: index, order, coder output.
    const row rows[] = {
        {"index equal to n", patched_abracadabra(11, 6, false)},
        {"index far beyond n", patched_abracadabra(0xFFFFFF, 6, false)},
        {"index cut off", concat(patched_abracadabra(-1, 0, true), {0x00})},
        {"order cut off", patched_abracadabra(10, 0, true)},
        {"coder output cut off", coder_cut},
        {"coder output missing", concat(patched_abracadabra(10, 6, true), {6})},
        {"limited order block of 2^23 bytes", huge_block},
        {"empty compressed block", short_block},
    };
    for (const row& c : rows) {
        stream_run run = decompress_run(c.stream);
        EXPECT_EQ(run.status, qelp_status::corrupt_block) << c.name;
        EXPECT_EQ(run.message, "input file corrupt") << c.name;
    }
}

TEST_F(PipelineBlock, InconsistentBlockIsOfTheAbortClass) {
    // The order-3 block of abracadabra read as order 5: its successor walk
    // does not close on the index row.
    const bytes order3 = {0x51, 0x50, 0x0a, 0x04, 0x01, 0x0b, 0x42, 0x48, 0x00, 0x00, 0x0b, 0x00, 0x01, 0x00, 0x00, 0x0a,
                          0x05, 0x01, 0xd1, 0xca, 0x65, 0xef, 0x2e, 0x95, 0x4c, 0xd2, 0xb3, 0xc6, 0x00, 0x00, 0x19};
    stream_run run = decompress_run(order3);
    // Every field is within its range here, so the fault appears only when the block is restored.
    // That gives a status of its own, apart from the corrupt_block of the rows above, and one that
    // status_aborts accepts.
    EXPECT_EQ(run.status, qelp_status::inconsistent_block);
    EXPECT_TRUE(status_aborts(run.status));
    EXPECT_EQ(run.message, "Error #6601\n");
}

TEST_F(PipelineBlock, ProgressPiecesFollowTheBlock) {
    std::string text(1000, 'a');
    for (size_t i = 0; i < text.size(); i += 7) {
        text[i] = 'b';
    }
    struct row {
        std::vector<std::string> options;
        std::string compress_err;
        std::string decompress_err;
    };
    // Only the order 0 row expects these 256 digits, counting 0 to 9 over and over, between the
    // size and the word coding.
    std::string digits;
    for (int c = 0; c < 256; ++c) {
        digits += static_cast<char>('0' + c % 10);
    }
    // Decompression names the options found in the stream: default settings print none, while -o3
    // -r4 -i come back although the decoding call is not given them.
    const row rows[] = {
        {{"-v1"}, "Processing 1000 bytes ... coding ... done\n", "Decoding 1000 bytes ... processing ... done\n"},
        {{"-v1", "-o3", "-r4", "-i"}, "Processing 1000 bytes ... coding ... done\n",
         "Decoding 1000 bytes -o3 -r4 -i ... processing ... done\n"},
        {{"-v1", "-o0"}, "Processing 1000 bytes ..." + digits + " coding ... done\n",
         "Decoding 1000 bytes -o0 ... processing ... done\n"},
    };
    const std::string banner = "qelp Version 1.12 on stdin to stdout\n";
    for (const row& c : rows) {
        run_result packed = run_qelp(c.options, text);
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(packed.err, banner + c.compress_err) << c.options.back();
        // Data goes through standard output and messages through standard error, so the text and
        // the progress line can be compared separately.
        run_result back = run_qelp({"-d", "-v1"}, packed.out);
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.out, text);
        EXPECT_EQ(back.err, banner + c.decompress_err) << c.options.back();
    }
}

}  // namespace

namespace {

using namespace qelp_test;

// The compressor stores blocks of 5 bytes or fewer, but a stream may hold
// such blocks compressed; they must decode like any other.
TEST_F(PipelineBlock, ShortCompressedBlocksDecode) {
    struct row {
        uint32_t order;
        uint8_t record_mode;
        bytes block;
    };
    // The rows with an order above 0 hold more bytes than their order, such as 5 bytes at order 4.
    const row rows[] = {
        {0, 0x01, {7}},          {0, 0x81, {7, 9}},          {0, 0x02, {1, 2, 3}},
        {3, 0x01, {1, 2, 3, 4}}, {4, 0x01, {5, 5, 6, 5, 5}}, {3, 0x83, {9, 8, 7, 6, 5}},
    };
    for (const row& c : rows) {
        settings_reset();
        settings.context_order = c.order;
        settings.record_mode = c.record_mode;
        uint32_t n = static_cast<uint32_t>(c.block.size());
        bytes buffer = c.block;
        // Leaves context_order + 1 zero bytes behind the block in the same buffer; n still gives
        // the block's own length.
        buffer.resize(n + c.order + 1);
        io_reset();
        bytes stream;
        io_set_output_memory(&stream);
        // Header and block are written by direct calls, which goes around the compressor's choice
        // to store anything this short.
        write_block_header(io, n);
        ASSERT_EQ(compress_block(6, n, buffer.data()), qelp_status::ok);
        io_flush_output();
        settings_reset();
        EXPECT_EQ(decompress_memory(stream), c.block) << "order " << c.order << " n " << n;
    }
}

}  // namespace
