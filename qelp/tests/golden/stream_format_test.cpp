/*
 * Pins the container around the blocks byte for byte, using stored blocks so that the expected
 * bytes can be written by hand. A stream is a six-byte header followed by blocks, and a stored
 * block is a six-byte block header, a type byte, the data and a three-byte trailer. The tests
 * compress and decompress in memory, first checking exact output, then which sequences of headers
 * and blocks are accepted, and last which message each refused input gives. They share the global
 * settings, which the fixture resets before each test.
 */
#include <gtest/gtest.h>

#include <string>

#include <regex>

#include "common/settings.h"
#include "unit/stream_test_io.h"

namespace {

using namespace qelp_test;

const bytes header = {0x51, 0x50, 0x0A, 0x04, 0x01, 0x0B};

class StreamFormat : public ::testing::Test {
protected:
    // One test raises the context order, so without this reset the result of the next would depend
    // on the order in which tests run.
    void SetUp() override {
        settings_reset();
        io_reset();
    }
};

// The trailer holds the length of the whole block, high byte first: three data bytes give 6 + 1 +
// 3 + 3 = 13, or 0x0D. Empty input makes no block at all.
TEST_F(StreamFormat, StoredBlocksAreByteExact) {
    struct row {
        const char* name;
        bytes in;
        bytes out;
    };
    const row rows[] = {
        {"empty input is the bare header", {}, header},
        {"abc", to_bytes("abc"),
         concat(header, {0x42, 0x48, 0x00, 0x00, 0x03, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x0D})},
        {"one byte", {0xFF}, concat(header, {0x42, 0x48, 0, 0, 1, 0, 0, 0xFF, 0, 0, 11})},
        {"five bytes", {1, 2, 3, 4, 5}, concat(header, {0x42, 0x48, 0, 0, 5, 0, 0, 1, 2, 3, 4, 5, 0, 0, 15})},
    };
    for (const row& c : rows) {
        EXPECT_EQ(compress_memory(c.in), c.out) << c.name;
        EXPECT_EQ(decompress_memory(c.out), c.in) << c.name;
    }
}

TEST_F(StreamFormat, BlocksNoLongerThanTheOrderAreStored) {
    settings.context_order = 255;
    // Exactly as long as the order, the longest input that the rule in the test's name still
    // stores.
    bytes in(255, 'x');
    bytes out = compress_memory(in);
    ASSERT_EQ(out.size(), 6u + 6 + 1 + 255 + 3);
    EXPECT_EQ(out[12], 0);  // type: stored
    // The trailer value is 265, or 0x109, so the last byte is 9 and the one before it is 1. This
    // shows the byte order, which the shorter blocks cannot.
    EXPECT_EQ(out[out.size() - 1], (255 + 10) & 0xFF);
    EXPECT_EQ(out[out.size() - 2], (255 + 10) >> 8);
    EXPECT_EQ(decompress_memory(out), in);
}

TEST_F(StreamFormat, AcceptedFramings) {
    const bytes abc = concat(header, {0x42, 0x48, 0, 0, 3, 0, 0, 'a', 'b', 'c', 0, 0, 13});
    // Drops the six header bytes and leaves a bare block.
    const bytes headerless(abc.begin() + 6, abc.end());
    auto with_version = [](uint8_t major, uint8_t minor) {
        return bytes{0x51, 0x50, 0x0A, 0x04, major, minor, 0x42, 0x48, 0, 0, 1, 0, 0, 'z', 0, 0, 11};
    };
    struct row {
        const char* name;
        bytes in;
        std::string out;
    };
    // A header may be missing, repeated or left without blocks, and the data of all streams is
    // joined. Version 1.10 is absent here although 1.9 and 1.11 are accepted: it has its own
    // refusal in the next test.
    const row rows[] = {
        {"empty input", {}, ""},
        {"header only", header, ""},
        {"no stream header", headerless, "abc"},
        {"two streams", concat(abc, abc), "abcabc"},
        {"header after the last block", concat(abc, header), "abc"},
        {"empty streams in between", concat(concat(concat(header, header), header), abc), "abc"},
        {"headerless after a stream", concat(abc, headerless), "abcabc"},
        {"version 1.11", with_version(1, 11), "z"},
        {"version 1.12", with_version(1, 12), "z"},
        {"version 1.0", with_version(1, 0), "z"},
        {"version 1.9", with_version(1, 9), "z"},
        {"empty stored block", {0x42, 0x48, 0, 0, 0, 0, 0, 0, 0, 10}, ""},
    };
    for (const row& c : rows) {
        bytes got = decompress_memory(c.in);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.out) << c.name;
    }
}

TEST_F(StreamFormat, RejectedFramingsEndWithTheirMessages) {
    // The messages are regular expressions, hence the escaped dots.
    const std::string not_ours = "probably not an qelp file; could be qelp version prior to 1\\.10\n";
    auto version = [](uint8_t major, uint8_t minor) { return bytes{0x51, 0x50, 0x0A, 0x04, major, minor}; };
    // Announces three data bytes but stops before the type byte, so each row can add its own type,
    // data and trailer.
    const bytes block = {0x42, 0x48, 0, 0, 3, 0};
    struct row {
        const char* name;
        bytes in;
        std::string message;
    };
    // Versions above 1.12 ask for an update, while major 0 counts as a foreign file. A cut inside
    // the stored data is a read error, but a cut in the headers or the trailer gives the
    // foreign-file message. The off-by-one row ends in 14 where three bytes need 13. The last row
    // shows that a valid first stream does not excuse the header after it.
    const row rows[] = {
        {"wrong magic", {0x51, 0x50, 0x0A, 0x05, 1, 11}, not_ours},
        {"garbage", to_bytes("hello"), not_ours},
        {"major 0", version(0, 5), not_ours},
        {"major missing", {0x51, 0x50, 0x0A, 0x04}, not_ours},
        {"minor missing", {0x51, 0x50, 0x0A, 0x04, 1}, not_ours},
        {"version 1.13", version(1, 13), "This file is qelp version 1\\.13, this program is 1\\.12\\.\n Please update\n"},
        {"version 2.0", version(2, 0), "This file is qelp version 2\\.0, this program is 1\\.12\\.\n Please update\n"},
        {"version 1.10", version(1, 10), "^This file is qelp version 1\\.10ALPHAi.*https?://"},
        {"block header not BH", concat(header, {0x42, 0x49, 0, 0, 3, 0}), not_ours},
        {"reserved byte 1", concat(header, {0x42, 0x48, 0, 0, 3, 1}), not_ours},
        {"cut inside block header", concat(header, {0x42, 0x48, 0, 0}), not_ours},
        {"cut after block header", concat(header, block), not_ours},
        {"block type 2", concat(header, concat(block, {2})), not_ours},
        {"stored trailer off by one", concat(header, concat(block, {0, 'a', 'b', 'c', 0, 0, 14})), not_ours},
        {"stored trailer cut", concat(header, concat(block, {0, 'a', 'b', 'c', 0, 0})), not_ours},
        {"stored bytes cut", concat(header, concat(block, {0, 'a', 'b'})), "Error reading input\n"},
        {"bad second stream", concat(concat(header, {0x42, 0x48, 0, 0, 0, 0, 0, 0, 0, 10}), version(3, 1)),
         "version 3\\.1, this program"},
    };
    for (const row& c : rows) {
        stream_run run = decompress_run(c.in);
        EXPECT_NE(run.status, qelp_status::ok) << c.name;
        // Bad input has to end as an ordinary error, not as a status that aborts.
        EXPECT_FALSE(status_aborts(run.status)) << c.name;
        // Searches rather than matches the whole text, so a row may give just the part that
        // matters.
        EXPECT_TRUE(std::regex_search(run.message, std::regex(c.message))) << c.name << ": " << run.message;
    }
}

}  // namespace
