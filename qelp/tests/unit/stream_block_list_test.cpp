// The backward block listing over streams that the real program writes,
// and over the ways a stream can fail to be listable.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stream/block_list.h"
#include "unit/cli_run_binary.h"

namespace {

using qelp_test::run_qelp;

// Compressed streams are made by running the program, held here in memory and handed to
// list_blocks through a read callback, so a test can damage bytes or inject a read error at a
// chosen offset. The listing is then checked by its fields, and by decoding single blocks with the
// program again. The callback's -1 stands for an I/O error and its 0 for a range the stream does
// not hold; the tests expect different results for a failed read and a broken stream.
struct memory_stream {
    std::string data;
    uint64_t fail_at;  // reads reaching this offset fail
};

long read_memory_at(void* user, uint64_t offset, uint8_t* out, size_t size) {
    const memory_stream* s = static_cast<const memory_stream*>(user);
    // Tested before the range check, so a read that is both past the fault and past the end
    // reports the error. With fail_at = 6 a read of bytes 0 to 5 still succeeds (0 + 6 is not
    // above 6), while one more byte fails. UINT64_MAX turns the fault off, since no sum can exceed
    // it.
    if (offset + size > s->fail_at) {
        return -1;
    }
    // The offset is compared first because the unsigned subtraction would wrap for an offset
    // beyond the end. A partly available range gives 0, not a short count.
    if (offset > s->data.size() || s->data.size() - offset < size) {
        return 0;
    }
    std::memcpy(out, s->data.data() + offset, size);
    return static_cast<long>(size);
}

std::string text(size_t n, uint32_t seed) {
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "of ", "the "};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < n) out += words[rng() % 6];
    // The last word may overshoot n, so the tail is cut to make the length exact; the block counts
    // expected below depend on it.
    out.resize(n);
    return out;
}

std::string compressed(const std::string& input, const std::vector<std::string>& options = {}) {
    qelp_test::run_result r = run_qelp(options, input);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a failure the caller still gets whatever was written.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

list_result list(const std::string& stream, std::vector<listed_block>& blocks, uint64_t fail_at = UINT64_MAX) {
    memory_stream s{stream, fail_at};
    return list_blocks(read_memory_at, &s, stream.size(), blocks);
}

// The listing covers the stream without gaps, and every block, put behind
// one stream header on its own, decodes to its stretch of the input.
void expect_blocks_decode(const std::string& stream, const std::vector<listed_block>& blocks,
                          const std::string& input) {
    // Position in the input where the current block's bytes begin. It also advances over blocks
    // that are not decoded, so the last block's comparison depends on all the sizes before it.
    uint64_t restored = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const listed_block& b = blocks[i];
        ASSERT_LE(b.offset + b.compressed_size, stream.size()) << "block " << i;
        // Blocks of different streams are not adjacent: at least the next stream's header lies
        // between them, so only neighbours with the same index must touch.
        if (i + 1 < blocks.size() && blocks[i + 1].stream_index == b.stream_index) {
            EXPECT_EQ(b.offset + b.compressed_size, blocks[i + 1].offset) << "block " << i;
        }
        // The first, second and last blocks are decoded by the program.
        if (i < 2 || i + 1 == blocks.size()) {
            // The header is always taken from the front of the whole stream, even for a block of a
            // later concatenated stream.
            std::string alone = stream.substr(0, 6) + stream.substr(b.offset, b.compressed_size);
            qelp_test::run_result r = run_qelp({"-d"}, alone);
            EXPECT_EQ(r.status, 0) << "block " << i << ": " << r.err;
            EXPECT_EQ(r.out, input.substr(restored, b.decompressed_size)) << "block " << i;
        }
        restored += b.decompressed_size;
    }
    EXPECT_EQ(restored, input.size());
}

std::string random_text(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// The block size of -b1.
constexpr size_t b1 = 131072;

struct listable_case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    // Expected count: the input length divided by the block size, rounded up. With -b1, 700000 /
    // 131072 is about 5.3, giving 6.
    size_t blocks;
};

TEST(BlockList, ListsWhatTheProgramWrites) {
    const listable_case cases[] = {
        {"one block", text(200000, 1), {}, 1},
        {"three bytes stored", "abc", {}, 1},
        {"-b1 many blocks", text(700000, 2), {"-b1"}, 6},
        {"-b1 order 255, short stored tail", text(b1 * 2 + 200, 3), {"-b1", "-o255"}, 3},
        {"-b1 unlimited order, records", text(300000, 4), {"-b1", "-o0", "-r4", "-i"}, 3},
        {"random bytes -b1", random_text(150000, 9), {"-b1"}, 2},
    };
    for (const listable_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stream = compressed(c.input, c.options);
        std::vector<listed_block> blocks;
        ASSERT_EQ(list(stream, blocks), list_result::listed);
        // Must stop the test on a mismatch: front() and back() below need a non-empty list.
        ASSERT_EQ(blocks.size(), c.blocks);
        EXPECT_EQ(blocks.front().offset, 6u);
        EXPECT_EQ(blocks.back().offset + blocks.back().compressed_size, stream.size());
        for (const listed_block& b : blocks) EXPECT_EQ(b.stream_index, 0u);
        expect_blocks_decode(stream, blocks, c.input);
    }
}

TEST(BlockList, StoredBlockFields) {
    std::vector<listed_block> blocks;
    ASSERT_EQ(list(compressed("abc"), blocks), list_result::listed);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].offset, 6u);
    // Three input bytes take 13 in the block, so the whole stream is 6 + 13 = 19 bytes long.
    EXPECT_EQ(blocks[0].compressed_size, 13u);
    EXPECT_EQ(blocks[0].decompressed_size, 3u);
}

TEST(BlockList, ConcatenatedStreamsCountEveryHeader) {
    std::string a = text(b1 + 1000, 6), b = text(5, 7), c = text(b1 * 2, 8);
    // An empty stream in the middle and one at the very end count too.
    std::string stream = compressed(a, {"-b1"}) + compressed("") + compressed(b) + compressed(c, {"-b1"}) +
                         compressed("");
    std::vector<listed_block> blocks;
    ASSERT_EQ(list(stream, blocks), list_result::listed);
    std::vector<uint32_t> streams;
    for (const listed_block& x : blocks) streams.push_back(x.stream_index);
    // The first input is 1000 bytes over one block, hence two entries of index 0. Index 1 belongs
    // to the empty stream and has no entry, and neither has index 4 at the end.
    EXPECT_EQ(streams, (std::vector<uint32_t>{0, 0, 2, 3, 3}));
    expect_blocks_decode(stream, blocks, a + b + c);
}

TEST(BlockList, EmptyStreams) {
    const std::string inputs[] = {"", compressed(""), compressed("") + compressed("")};
    for (const std::string& stream : inputs) {
        SCOPED_TRACE(stream.size());
        // Starts with a dummy entry to show that the listing clears what the caller passed in.
        std::vector<listed_block> blocks{listed_block{1, 2, 3, 4}};
        EXPECT_EQ(list(stream, blocks), list_result::listed);
        EXPECT_TRUE(blocks.empty());
    }
}

struct refused_case {
    const char* name;
    std::string stream;
};

std::string with_byte(std::string s, size_t at, char value) {
    s[at] = value;
    return s;
}

TEST(BlockList, RefusesStreamsThatBreakTheChain) {
    const std::string many = compressed(text(400000, 10), {"-b1"});
    const std::string small = compressed("abc");
    std::vector<listed_block> ok;
    // The intact stream must list first: it supplies the offsets used below and shows that each
    // refusal comes from the change made. 400000 bytes give four blocks, so ok[1] and ok[2] exist.
    ASSERT_EQ(list(many, ok), list_result::listed);
    // One past the second block's last byte, so second_end - 1 is that last byte. The trailer
    // cases flip a bit with XOR, which changes the byte whatever its value was.
    const uint64_t second_end = ok[1].offset + ok[1].compressed_size;
    const refused_case cases[] = {
        {"cut inside the last block", many.substr(0, many.size() - 1)},
        {"cut inside a middle block", many.substr(0, second_end - 100)},
        {"last trailer damaged", with_byte(many, many.size() - 2, static_cast<char>(many[many.size() - 2] ^ 0x10))},
        {"middle trailer damaged", with_byte(many, second_end - 1, static_cast<char>(many[second_end - 1] ^ 1))},
        {"block header damaged", with_byte(many, ok[2].offset + 1, 'X')},
        {"headerless stream", many.substr(6)},
        {"headerless stored block", small.substr(6)},
        {"stored length disagrees", with_byte(small, 4 + 6, 4)},
        {"newer stream version", with_byte(small, 5, 13)},
        {"version 1.10", with_byte(small, 5, 10)},
        {"garbage", std::string(5000, 'x')},
        {"two bytes", "QP"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<listed_block> blocks;
        EXPECT_EQ(list(c.stream, blocks), list_result::not_listable);
        // Blocks behind the damage may already have been walked when it is found, yet a refusal
        // must not hand back a partial list.
        EXPECT_TRUE(blocks.empty());
    }
    // The program still reads a headerless stream in order: refusing the
    // listing leaves the caller that way.
    EXPECT_EQ(run_qelp({"-d"}, many.substr(6)).status, 0);
}

TEST(BlockList, ReadFailureIsNotARefusal) {
    const std::string many = compressed(text(400000, 11), {"-b1"});
    // All four points lie before the stream's end, so a read covering the last byte fails in each
    // case; size - 1 spares every read that stops short of that byte.
    const uint64_t fail_points[] = {0, 6, many.size() / 2, many.size() - 1};
    for (uint64_t at : fail_points) {
        SCOPED_TRACE(at);
        std::vector<listed_block> blocks;
        EXPECT_EQ(list(many, blocks, at), list_result::read_failed);
    }
}

}  // namespace
