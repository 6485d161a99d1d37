// Blocks one at a time: compressed apart and joined behind one stream
// header they are the program's stream; listed from the program's streams
// they decompress one by one to its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_support.h"
#include "unit/cli_run_binary.h"

using namespace api_test;

namespace {

// Checks the calls that handle one block at a time against the command-line program. Slices
// compressed on their own are put behind a stream header and compared with the program's output
// for the same options. In the other direction, streams made by the program are listed through a
// callback that reads from memory, and each listed block is decompressed from its offset and size.
// The remaining tests pass bad arguments, damaged blocks and failing reads and compare the
// returned codes. The callback's user pointer selects the data and whether the returned count is
// honest.
struct memory_file {
    const bytes* data;
    int lie;  // 0 honest; 1 reports one byte more than asked
};

// Reads all or nothing: a range that passes the end gives -1 and copies nothing. The offset is
// compared first because the subtraction after it would wrap for an offset beyond the data. With
// `lie` at 1 the copy is still `size` bytes and only the returned count is off.
long read_file_at(void* user, uint64_t offset, void* out, size_t size) {
    const memory_file* f = static_cast<const memory_file*>(user);
    if (offset > f->data->size() || f->data->size() - offset < size) return -1;
    std::memcpy(out, f->data->data() + offset, size);
    return static_cast<long>(size) + f->lie;
}

std::vector<qelp_block_info> listed(const bytes& stream, int* code = nullptr) {
    memory_file f{&stream, 0};
    qelp_block_info* blocks = nullptr;
    size_t count = 99;
    int got = qelp_list_blocks(read_file_at, &f, stream.size(), &blocks, &count);
    if (code != nullptr) *code = got;
    // The count is used only after a success; after a failure the range is empty, so the starting
    // value 99 cannot reach the result.
    std::vector<qelp_block_info> out(blocks, blocks + (got == QELP_OK ? count : 0));
    qelp_free_blocks(blocks);
    return out;
}

struct block_row {
    const char* flags;
    unsigned block_size, order, record;
    int incremental;
    size_t size;
};

// `flags` and the numbers must describe the same options, since the program gets the first and the
// library the second. The first row makes three full blocks and a tail of 5000. In the second the
// tail of 200 is not above order 255, and in the last the 4 bytes are not above 5, which is why
// those blocks are stored.
const block_row block_rows[] = {
    {"-b1", 131072, 6, 1, 0, 131072 * 3 + 5000},
    {"-b1o255", 131072, 255, 1, 0, 131072 * 2 + 200},  // a stored tail
    {"-b1o0r2i", 131072, 0, 2, 1, 131072 * 2},          // cut exactly at a block
    {"-b2r3", 229376, 6, 3, 0, 500000},
    {"", 1703936, 6, 1, 0, 4},                          // one stored block
};

qelp_options options_of(const block_row& row) {
    qelp_options o;
    qelp_options_init(&o);
    o.block_size = row.block_size;
    o.order = row.order;
    o.record_size = row.record;
    o.incremental = row.incremental;
    return o;
}

TEST(BlockCalls, BlocksCompressedApartJoinToTheProgramsStream) {
    qelp_context* context = qelp_context_new();
    ASSERT_NE(context, nullptr);
    for (const block_row& row : block_rows) {
        SCOPED_TRACE(row.flags);
        const bytes input = text_bytes(row.size, 40);
        std::vector<std::string> args;
        if (*row.flags) args.emplace_back(row.flags);
        const bytes expected = as_bytes(qelp_test::run_qelp(args, as_text(input)).out);
        qelp_options o = options_of(row);
        bytes joined(6);
        size_t written = 0;
        ASSERT_EQ(qelp_write_stream_header(&o, joined.data(), joined.size(), &written), QELP_OK);
        EXPECT_EQ(written, 6u);
        // The slices in reverse order, each into its own place, as workers
        // would make them.
        std::vector<bytes> pieces;
        // One piece per started block: 398216 bytes at 131072 give offsets 0, 131072, 262144 and
        // 393216, so four pieces, while 262144 bytes give two and no empty third.
        for (size_t at = 0; at < input.size(); at += o.block_size) pieces.emplace_back();
        for (size_t i = pieces.size(); i-- > 0;) {
            size_t at = i * o.block_size;
            size_t n = std::min<size_t>(o.block_size, input.size() - at);
            // The bound is for a whole stream, whose 6 header bytes a lone block does not have.
            pieces[i].resize(qelp_compress_bound(n, &o) - 6);
            ASSERT_EQ(qelp_compress_block(context, &o, input.data() + at, n, pieces[i].data(), pieces[i].size(),
                                          &written),
                      QELP_OK);
            pieces[i].resize(written);
        }
        for (const bytes& p : pieces) joined.insert(joined.end(), p.begin(), p.end());
        EXPECT_EQ(joined, expected);
    }
    qelp_context_free(context);
}

TEST(BlockCalls, ListedBlocksDecompressOneByOne) {
    const bytes a = text_bytes(131072 * 4 + 77, 41);
    const bytes b = random_bytes(70000, 42);
    const bytes stream = as_bytes(qelp_test::run_qelp({"-b1"}, as_text(a)).out +
                                  qelp_test::run_qelp({"-b1o0"}, as_text(b)).out + qelp_test::run_qelp({}, "xyz").out);
    bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), {'x', 'y', 'z'});
    const std::vector<qelp_block_info> blocks = listed(stream);
    // Five blocks from the first stream (four full and one of 77 bytes), one from the 70000 random
    // bytes and one from `xyz`.
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[4].stream_index, 0u);
    EXPECT_EQ(blocks[5].stream_index, 1u);
    EXPECT_EQ(blocks[6].stream_index, 2u);
    qelp_context* context = qelp_context_new();
    bytes restored;
    for (const qelp_block_info& block : blocks) {
        SCOPED_TRACE(block.offset);
        bytes out(block.decompressed_size);
        size_t written = 0;
        // The offset leads to the block's own header, so the stream headers between the joined
        // streams are not passed in; the call refuses a block with one in front.
        ASSERT_EQ(qelp_decompress_block(context, stream.data() + block.offset, block.compressed_size, out.data(),
                                        out.size(), &written),
                  QELP_OK);
        EXPECT_EQ(written, block.decompressed_size);
        restored.insert(restored.end(), out.begin(), out.end());
    }
    EXPECT_EQ(restored, expected);
    qelp_context_free(context);
}

TEST(BlockCalls, RefusalsOfTheBlockCalls) {
    qelp_options o;
    qelp_options_init(&o);
    o.block_size = 131072;
    const bytes input = text_bytes(200000, 43);
    const bytes stream = compress(input, &o);
    const std::vector<qelp_block_info> blocks = listed(stream);
    ASSERT_EQ(blocks.size(), 2u);
    const uint8_t* first = stream.data() + blocks[0].offset;
    const size_t first_size = blocks[0].compressed_size;
    bytes damaged(first, first + first_size);
    // Flips one bit midway, away from the block header in front and the length at the end, so the
    // framing still holds and the failure has to come from the coded data.
    damaged[first_size / 2] ^= 0x40;
    bytes two(stream.begin() + 6, stream.end());
    bytes room(300000);
    qelp_options bad = o;
    bad.order = 2;
    struct row {
        const char* name;
        int code;
        int expected;
    };
    size_t w = 0;
    // The calls run while this array is being filled, in the order written, and the loop below
    // only compares their codes. They share `room` and `w`, whose contents are not looked at.
    const row rows[] = {
        {"compress: empty slice", qelp_compress_block(nullptr, &o, input.data(), 0, room.data(), room.size(), &w),
         QELP_ERROR_OPTIONS},
        {"compress: above the block size",
         qelp_compress_block(nullptr, &o, input.data(), 131073, room.data(), room.size(), &w), QELP_ERROR_OPTIONS},
        {"compress: bad options", qelp_compress_block(nullptr, &bad, input.data(), 100, room.data(), room.size(), &w),
         QELP_ERROR_OPTIONS},
        {"compress: no room", qelp_compress_block(nullptr, &o, input.data(), 100000, room.data(), 50, &w),
         QELP_ERROR_DESTINATION_FULL},
        {"compress: null source", qelp_compress_block(nullptr, &o, nullptr, 10, room.data(), room.size(), &w),
         QELP_ERROR_ARGUMENT},
        {"decompress: two blocks", qelp_decompress_block(nullptr, two.data(), two.size(), room.data(), room.size(), &w),
         QELP_ERROR_NOT_A_STREAM},
        {"decompress: the stream header too",
         qelp_decompress_block(nullptr, stream.data(), 6 + first_size, room.data(), room.size(), &w),
         QELP_ERROR_NOT_A_STREAM},
        {"decompress: cut short", qelp_decompress_block(nullptr, first, first_size - 1, room.data(), room.size(), &w),
         QELP_ERROR_NOT_A_STREAM},
        {"decompress: damaged body",
         qelp_decompress_block(nullptr, damaged.data(), damaged.size(), room.data(), room.size(), &w),
         QELP_ERROR_CORRUPT},
        {"decompress: small room", qelp_decompress_block(nullptr, first, first_size, room.data(), 1000, &w),
         QELP_ERROR_DESTINATION_FULL},
        {"decompress: null block", qelp_decompress_block(nullptr, nullptr, 10, room.data(), room.size(), &w),
         QELP_ERROR_ARGUMENT},
        {"header: five bytes of room", qelp_write_stream_header(&o, room.data(), 5, &w), QELP_ERROR_DESTINATION_FULL},
        {"header: bad options", qelp_write_stream_header(&bad, room.data(), 6, &w), QELP_ERROR_OPTIONS},
        {"header: null", qelp_write_stream_header(&o, nullptr, 6, &w), QELP_ERROR_ARGUMENT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.code, r.expected);
    }
}

TEST(BlockCalls, ListingRefusalsAndBadCallers) {
    const bytes stream = as_bytes(qelp_test::run_qelp({"-b1"}, as_text(text_bytes(300000, 44))).out);
    int code = -1;
    // This listing lacks the stream header and the next one the last byte of the last block; both
    // must be refused as a whole instead of giving the blocks that could be found.
    EXPECT_EQ(listed(bytes(stream.begin() + 6, stream.end()), &code).size(), 0u);
    EXPECT_EQ(code, QELP_ERROR_NOT_LISTABLE);
    EXPECT_EQ(listed(bytes(stream.begin(), stream.end() - 1), &code).size(), 0u);
    EXPECT_EQ(code, QELP_ERROR_NOT_LISTABLE);
    // A size beyond the data: the reads fail.
    memory_file f{&stream, 0};
    qelp_block_info* blocks = nullptr;
    size_t count = 0;
    EXPECT_EQ(qelp_list_blocks(read_file_at, &f, stream.size() + 100, &blocks, &count), QELP_ERROR_READ);
    // More than asked is a failed read, not a longer block.
    memory_file liar{&stream, 1};
    EXPECT_EQ(qelp_list_blocks(read_file_at, &liar, stream.size(), &blocks, &count), QELP_ERROR_READ);
    EXPECT_EQ(qelp_list_blocks(nullptr, &f, stream.size(), &blocks, &count), QELP_ERROR_ARGUMENT);
    EXPECT_EQ(qelp_list_blocks(read_file_at, &f, stream.size(), nullptr, &count), QELP_ERROR_ARGUMENT);
    EXPECT_EQ(qelp_list_blocks(read_file_at, &f, stream.size(), &blocks, nullptr), QELP_ERROR_ARGUMENT);
    ASSERT_EQ(qelp_list_blocks(read_file_at, &f, stream.size(), &blocks, &count), QELP_OK);
    // 300000 bytes are two blocks of 131072 and one of 37856.
    EXPECT_EQ(count, 3u);
    qelp_free_blocks(blocks);
    // Freeing null has to be harmless: `listed` frees its pointer, which starts as null, after a
    // failed call too.
    qelp_free_blocks(nullptr);
}

}  // namespace
