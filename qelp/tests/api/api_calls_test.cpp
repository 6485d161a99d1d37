// The public interface against the program: the same bytes, the same
// failures, through the one-shot and the streaming calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "unit/cli_run_binary.h"

using namespace api_test;

namespace {

// Runs the library's one-shot and streaming calls beside the command-line program and expects
// equal streams, equal partial output and equal failure messages. A table row holds one set of
// options twice, as flags for the program and as numbers for the library. Input and output are
// kept in memory, by readers and writers that can be told to fail at a chosen point. Some tests
// keep one context across several calls to show that nothing of an earlier call reaches the next;
// others check option refusals, short destinations and the error texts.
struct option_row {
    const char* flags;  // the program's options for the same stream
    unsigned block_size;
    unsigned order;
    unsigned record_size;
    int incremental;
};

// Both halves of a row must name the same options or the comparison means nothing. Just the two
// `-b1` rows cut inputs into several blocks: 300000 bytes become three and 140000 become two,
// while 1703936 is larger than every input of the test.
const option_row option_rows[] = {
    {"", 1703936, 6, 1, 0},        {"-o0", 1703936, 0, 1, 0},   {"-o4", 1703936, 4, 1, 0},
    {"-o3", 1703936, 3, 1, 0},     {"-o255", 1703936, 255, 1, 0}, {"-r3i", 1703936, 6, 3, 1},
    {"-b1", 131072, 6, 1, 0},      {"-b1o0r2", 131072, 0, 2, 0}, {"-i", 1703936, 6, 1, 1},
};

qelp_options options_of(const option_row& row) {
    qelp_options options;
    qelp_options_init(&options);
    options.block_size = row.block_size;
    options.order = row.order;
    options.record_size = row.record_size;
    options.incremental = row.incremental;
    return options;
}

TEST(LibraryCalls, SameStreamAsTheProgram) {
    const bytes inputs[] = {bytes{}, as_bytes("abc"), as_bytes("abracadabra"), text_bytes(300000, 1),
                            random_bytes(140000, 2)};
    for (const option_row& row : option_rows) {
        qelp_options options = options_of(row);
        for (const bytes& input : inputs) {
            SCOPED_TRACE(std::string(row.flags) + " n=" + std::to_string(input.size()));
            std::vector<std::string> args;
            // An empty flag string must become no argument at all, not an empty one.
            if (row.flags[0] != '\0') args.push_back(row.flags);
            qelp_test::run_result program = qelp_test::run_qelp(args, as_text(input));
            ASSERT_EQ(program.status, 0);

            int code = -1;
            bytes one_shot = compress(input, &options, &code);
            EXPECT_EQ(code, QELP_OK);
            EXPECT_EQ(as_text(one_shot), program.out);

            memory_input in{&input, 0, 777, SIZE_MAX};
            memory_output out;
            EXPECT_EQ(qelp_compress_stream(nullptr, &options, read_input, &in, write_output, &out), QELP_OK);
            EXPECT_EQ(out.data, one_shot);

            bytes back = decompress(one_shot, input.size() + 1, &code);
            EXPECT_EQ(code, QELP_OK);
            EXPECT_EQ(back, input);
        }
    }
}

TEST(LibraryCalls, ThreadCountNeverChangesTheBytes) {
    const bytes input = text_bytes(200000, 3);
    qelp_options options;
    qelp_options_init(&options);
    const bytes reference = compress(input, &options);
    for (unsigned threads : {0u, 1u, 2u, 3u, 64u}) {
        options.threads = threads;
        EXPECT_EQ(compress(input, &options), reference) << threads;
        EXPECT_EQ(decompress(reference, input.size(), nullptr), input) << threads;
    }
}

TEST(LibraryCalls, ContextsAreReusedAcrossCallsAndDirections) {
    qelp_context* context = qelp_context_new();
    ASSERT_NE(context, nullptr);
    qelp_options options;
    qelp_options_init(&options);
    for (uint32_t seed = 0; seed < 6; ++seed) {
        // Alternating sizes and orders: kept areas grow and are reused.
        bytes input = text_bytes(seed % 2 ? 90000 : 400000, seed);
        // Seeds 0 to 5 give orders 0, 4, 7, 0, 4, 7 against sizes 400000 and 90000 in turn, so
        // each order meets both sizes on the same context.
        options.order = seed % 3 == 0 ? 0 : seed % 3 == 1 ? 4 : 7;
        bytes stream(qelp_compress_bound(input.size(), &options));
        size_t written = 0;
        ASSERT_EQ(qelp_compress(context, &options, input.data(), input.size(), stream.data(), stream.size(), &written),
                  QELP_OK);
        stream.resize(written);
        // Compared with a call that is not given this context, so anything left over from an
        // earlier round would show.
        EXPECT_EQ(stream, compress(input, &options)) << seed;
        bytes back(input.size());
        ASSERT_EQ(qelp_decompress(context, nullptr, stream.data(), stream.size(), back.data(), back.size(), &written),
                  QELP_OK);
        EXPECT_EQ(written, input.size());
        EXPECT_EQ(back, input) << seed;
        EXPECT_STREQ(qelp_context_message(context), "");
    }
    qelp_context_free(context);
    qelp_context_free(nullptr);
}

// Damaged and foreign streams: the library's code, its context's message
// and the output before the failure are what the program gives.
TEST(LibraryCalls, FailuresMatchTheProgram) {
    const bytes text = text_bytes(400000, 4);
    qelp_options options;
    qelp_options_init(&options);
    options.block_size = 131072;
    const bytes stream = compress(text, &options);
    bytes flipped = stream;
    // Where the damage shows depends on the coded data, so its row has code 0 and asks only for
    // some failure that matches the program's.
    flipped[stream.size() / 2] ^= 0x40;
    // A bare 6-byte stream header with version 1.13, above the 1.11 that the library writes; the
    // row ending in 0x0a gives 1.10.
    bytes newer = as_bytes("QP\x0a\x04\x01\x0d");
    struct row {
        const char* name;
        bytes input;
        int code;  // 0: whichever failure the damage leads to
    };
    const row rows[] = {
        {"cut in the third block", bytes(stream.begin(), stream.begin() + stream.size() * 2 / 3), QELP_ERROR_CORRUPT},
        {"flipped byte", flipped, 0},
        {"not a stream", as_bytes("hello, world"), QELP_ERROR_NOT_A_STREAM},
        {"newer version", newer, QELP_ERROR_NEWER_VERSION},
        {"version 1.10", as_bytes("QP\x0a\x04\x01\x0a"), QELP_ERROR_OLD_VERSION},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        qelp_test::run_result program = qelp_test::run_qelp({"-d"}, as_text(c.input));
        qelp_context* context = qelp_context_new();
        memory_input in{&c.input, 0, 4096, SIZE_MAX};
        memory_output out;
        int code = qelp_decompress_stream(context, nullptr, read_input, &in, write_output, &out);
        if (c.code != 0) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_NE(code, QELP_OK);
        EXPECT_EQ(as_text(out.data), program.out);
        EXPECT_EQ(std::string(qelp_context_message(context)), program.err);
        // On these two codes the program ends through abort, reported here as 128 plus the signal
        // number; after any other failure it must exit with 1.
        const bool aborts = code == QELP_ERROR_WORK_MEMORY || code == QELP_ERROR_INCONSISTENT;
        EXPECT_EQ(program.status, aborts ? 128 + SIGABRT : 1);
        qelp_context_free(context);
    }
}

TEST(LibraryCalls, InvalidOptionsAreRefusedBeforeAnyOutput) {
    const bytes input = as_bytes("some input bytes");
    struct row {
        const char* name;
        unsigned block_size, order, record_size;
    };
    // Orders 0, 3 and 255 and record sizes 1 and 127 are accepted in other tests, so the refused
    // values sit right beside valid ones. 100000 is 3 * 32768 + 1696, no multiple of 32768, while
    // 4161536 is 127 * 32768 and so is refused for its size alone.
    const row rows[] = {
        {"block of 0", 0, 6, 1},         {"block not a multiple", 100000, 6, 1}, {"block too large", 4161536, 6, 1},
        {"order 1", 1703936, 1, 1},      {"order 2", 1703936, 2, 1},             {"order 256", 1703936, 256, 1},
        {"record size 0", 1703936, 6, 0}, {"record size 128", 1703936, 6, 128},
    };
    for (const row& c : rows) {
        qelp_options options;
        qelp_options_init(&options);
        options.block_size = c.block_size;
        options.order = c.order;
        options.record_size = c.record_size;
        memory_input in{&input, 0, 100, SIZE_MAX};
        memory_output out;
        qelp_context* context = qelp_context_new();
        EXPECT_EQ(qelp_compress_stream(context, &options, read_input, &in, write_output, &out), QELP_ERROR_OPTIONS)
            << c.name;
        // No write call at all, not even for the 6-byte stream header, shows that the options are
        // checked first.
        EXPECT_EQ(out.calls, 0u) << c.name;
        EXPECT_EQ(std::string(qelp_context_message(context)), std::string(qelp_error_text(QELP_ERROR_OPTIONS)) + "\n");
        qelp_context_free(context);
        // The bound has no error code to return, so 0 marks refused options; with valid ones even
        // an empty input needs room for the stream header.
        EXPECT_EQ(qelp_compress_bound(input.size(), &options), 0u) << c.name;
    }
}

TEST(LibraryCalls, SmallDestinationsAreReportedWithWhatFits) {
    const bytes input = text_bytes(100000, 5);
    const bytes stream = compress(input, nullptr);
    // 5 ends inside the 6-byte stream header, and the last capacity lacks a single byte.
    for (size_t capacity : {size_t(0), size_t(5), stream.size() - 1}) {
        // One byte beyond the stated capacity holds 0xEE; finding it unchanged shows that the call
        // did not write there. It also keeps the buffer non-empty at capacity 0.
        bytes out(capacity + 1, 0xEE);
        size_t written = 12345;
        EXPECT_EQ(qelp_compress(nullptr, nullptr, input.data(), input.size(), out.data(), capacity, &written),
                  QELP_ERROR_DESTINATION_FULL);
        EXPECT_EQ(written, capacity);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + capacity, stream.begin()));
        EXPECT_EQ(out[capacity], 0xEE) << "written past the capacity";
    }
    qelp_context* context = qelp_context_new();
    for (size_t capacity : {size_t(0), size_t(1000), input.size() - 1}) {
        bytes out(capacity + 1, 0xEE);
        size_t written = 12345;
        EXPECT_EQ(qelp_decompress(context, nullptr, stream.data(), stream.size(), out.data(), capacity, &written),
                  QELP_ERROR_DESTINATION_FULL);
        EXPECT_EQ(std::string(qelp_context_message(context)),
                  std::string(qelp_error_text(QELP_ERROR_DESTINATION_FULL)) + "\n");
        EXPECT_EQ(written, capacity);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + capacity, input.begin()));
        EXPECT_EQ(out[capacity], 0xEE) << "written past the capacity";
    }
    qelp_context_free(context);
}

// A write function that fails ends the call at once: never called again,
// however many blocks (and their pending walks) are left.
TEST(LibraryCalls, FailingOutputEndsTheCallAtOnce) {
    // 1500000 bytes make 12 blocks of at most 131072, so blocks are still left after the latest
    // failure at 600000, which falls in the fifth.
    const bytes input = text_bytes(1500000, 6);
    for (unsigned order : {0u, 3u, 6u}) {
        qelp_options options;
        qelp_options_init(&options);
        options.block_size = 131072;
        options.order = order;
        const bytes stream = compress(input, &options);
        for (size_t fail_after : {size_t(0), size_t(70000), size_t(600000)}) {
            SCOPED_TRACE("order " + std::to_string(order) + " after " + std::to_string(fail_after));
            memory_input in{&stream, 0, 65536, SIZE_MAX};
            memory_output out;
            out.fail_after = fail_after;
            EXPECT_EQ(qelp_decompress_stream(nullptr, nullptr, read_input, &in, write_output, &out), QELP_ERROR_WRITE);
            EXPECT_EQ(out.calls_after_failure, 0u);
            EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), input.begin())) << "earlier output in order";
            memory_input raw{&input, 0, 65536, SIZE_MAX};
            memory_output packed;
            // Compressed output may be shorter than `fail_after`, and then the writer would not
            // fail at all; half the stream's size keeps the failure inside the output.
            packed.fail_after = std::min(fail_after, stream.size() / 2);
            EXPECT_EQ(qelp_compress_stream(nullptr, &options, read_input, &raw, write_output, &packed),
                      QELP_ERROR_WRITE);
            EXPECT_EQ(packed.calls_after_failure, 0u);
        }
    }
}

// A context that met a failing output on one thread, where a block's walk
// may have been left with steps staged in its buffer, decodes the next
// stream exactly, its larger blocks growing that buffer.
TEST(LibraryCalls, ContextAfterAFailingOutputDecodesTheNextStream) {
    const bytes small_blocks_input = text_bytes(1500000, 11);
    const bytes large_blocks_input = text_bytes(2000000, 12);
    qelp_options small;
    qelp_options_init(&small);
    small.block_size = 131072;
    // One thread keeps the pending walk in the session itself, where its steps can be staged in
    // the block buffer; a parallel run holds a worker's output instead.
    small.threads = 1;
    qelp_options large;
    qelp_options_init(&large);
    large.threads = 1;
    const bytes small_stream = compress(small_blocks_input, &small);
    const bytes large_stream = compress(large_blocks_input, &large);
    // In blocks of 131072 these points fall in the first, third, fifth and eighth block of the
    // output, so the run stops at different stages.
    for (size_t fail_after : {size_t(70000), size_t(300000), size_t(600000), size_t(1000000)}) {
        SCOPED_TRACE("after " + std::to_string(fail_after));
        qelp_context* context = qelp_context_new();
        ASSERT_NE(context, nullptr);
        memory_input in{&small_stream, 0, 65536, SIZE_MAX};
        memory_output out;
        out.fail_after = fail_after;
        EXPECT_EQ(qelp_decompress_stream(context, &small, read_input, &in, write_output, &out), QELP_ERROR_WRITE);
        memory_input next_in{&large_stream, 0, 65536, SIZE_MAX};
        memory_output next_out;
        // Growing the block buffer writes out walk steps staged in it before the old one goes, so
        // steps left by the failed run must not reach this output.
        EXPECT_EQ(qelp_decompress_stream(context, &large, read_input, &next_in, write_output, &next_out), QELP_OK);
        EXPECT_TRUE(next_out.data == large_blocks_input);
        qelp_context_free(context);
    }
}

// A read error is not the end of the input: the call fails, and what was
// written before it is the output of the blocks read completely.
TEST(LibraryCalls, FailingInputIsAnError) {
    const bytes input = text_bytes(600000, 7);
    qelp_options options;
    qelp_options_init(&options);
    options.block_size = 131072;
    const bytes stream = compress(input, &options);
    // The points are before any byte, 10 bytes into the third block, and one byte short of the
    // end. In the last case, taking the error for the end of the input would give a well-formed
    // stream of 599999 bytes, so the returned code has to tell the two apart.
    for (size_t fail_after : {size_t(0), size_t(131072 * 2 + 10), input.size() - 1}) {
        memory_input in{&input, 0, 5000, fail_after};
        memory_output out;
        EXPECT_EQ(qelp_compress_stream(nullptr, &options, read_input, &in, write_output, &out), QELP_ERROR_READ);
        EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), stream.begin()));
        EXPECT_LT(out.data.size(), stream.size());
    }
    // An error before the first byte must not pass for an empty input, which is accepted as a
    // stream without blocks. 3 lies inside the stream header, and the last point cuts into the
    // length that ends the last block.
    for (size_t fail_after : {size_t(0), size_t(3), stream.size() / 2, stream.size() - 1}) {
        memory_input in{&stream, 0, 5000, fail_after};
        memory_output out;
        EXPECT_EQ(qelp_decompress_stream(nullptr, nullptr, read_input, &in, write_output, &out), QELP_ERROR_READ)
            << fail_after;
        EXPECT_TRUE(std::equal(out.data.begin(), out.data.end(), input.begin()));
        EXPECT_LT(out.data.size(), input.size());
    }
}

TEST(LibraryCalls, ErrorTextsAndVersion) {
    const int codes[] = {QELP_OK,
                         QELP_ERROR_READ,
                         QELP_ERROR_WRITE,
                         QELP_ERROR_NOT_A_STREAM,
                         QELP_ERROR_NEWER_VERSION,
                         QELP_ERROR_OLD_VERSION,
                         QELP_ERROR_CORRUPT,
                         QELP_ERROR_MEMORY,
                         QELP_ERROR_DECODER_MEMORY,
                         QELP_ERROR_MODEL,
                         QELP_ERROR_OPTIONS,
                         QELP_ERROR_DESTINATION_FULL,
                         QELP_ERROR_WORK_MEMORY,
                         QELP_ERROR_INCONSISTENT};
    std::vector<std::string> seen;
    for (int code : codes) {
        std::string text = qelp_error_text(code);
        EXPECT_FALSE(text.empty()) << code;
        // The texts carry no newline because the context's message adds one.
        EXPECT_NE(text.back(), '\n') << code;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), text), seen.end()) << text;
        seen.push_back(text);
    }
    EXPECT_STREQ(qelp_error_text(-3), "unknown error");
    EXPECT_STREQ(qelp_error_text(0x6502), "unknown error");
    EXPECT_STREQ(qelp_error_text(QELP_ERROR_INCONSISTENT), "Error #6601");

    // The program's usage text names the same version.
    qelp_test::run_result usage = qelp_test::run_qelp({"-b0"}, "");
    // `rfind` from position 0 can only match at the start. The space after the version closes the
    // number, so 1.1 would not pass for 1.11.
    EXPECT_EQ(usage.err.rfind(std::string("qelp ") + qelp_version() + " ", 0), 0u) << usage.err;
    EXPECT_EQ(std::string(qelp_version()),
              std::to_string(QELP_VERSION_MAJOR) + "." + std::to_string(QELP_VERSION_MINOR));
}

}  // namespace
