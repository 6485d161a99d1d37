// Every thread count gives what one thread gives: the code, the bytes
// handed to the write function (up to a failure), the message pieces and
// the context's message, for compression and decompression, with reads and
// writes that fail partway and streams that are damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_support.h"

using namespace api_test;

namespace {

// What a caller can observe of one call, gathered so that two runs can be compared field by field.
struct outcome {
    int code;
    bytes output;
    std::vector<std::string> pieces;
    std::string message;
};

// Storing a std::string copies the text, so a piece stays valid after the callback returns.
void collect_piece(void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

// Makes one streaming call with a context of its own, so nothing carries over between thread
// counts. The options arrive by value, and the changes made here do not reach the table they came
// from.
outcome run(bool compressing, qelp_options options, unsigned threads, const bytes& input, size_t read_fail,
            size_t write_fail) {
    outcome result;
    options.threads = threads;
    options.message = collect_piece;
    // The pointer refers to the local result, which outlives the call and the context that use it.
    options.message_user = &result.pieces;
    qelp_context* context = qelp_context_new();
    memory_input in{&input, 0, 7000, read_fail};
    memory_output out;
    out.fail_after = write_fail;
    result.code = compressing ? qelp_compress_stream(context, &options, read_input, &in, write_output, &out)
                              : qelp_decompress_stream(context, &options, read_input, &in, write_output, &out);
    result.output = out.data;
    // The message is copied before the context that holds it is freed.
    result.message = qelp_context_message(context);
    qelp_context_free(context);
    return result;
}

void expect_same(const outcome& one, const outcome& many, const std::string& label) {
    EXPECT_EQ(many.code, one.code) << label;
    EXPECT_TRUE(many.output == one.output) << label << ": " << many.output.size() << " bytes, one thread "
                                           << one.output.size();
    EXPECT_EQ(many.pieces, one.pieces) << label;
    EXPECT_EQ(many.message, one.message) << label;
}

qelp_options options_for(unsigned order, unsigned record_size, int incremental) {
    qelp_options options;
    qelp_options_init(&options);
    // Small blocks give the threads something to share: 300000 bytes make ten blocks and 150000
    // make five, so eight threads meet both more and fewer blocks than workers.
    options.block_size = 32768;
    options.order = order;
    options.record_size = record_size;
    options.incremental = incremental;
    return options;
}

TEST(LibraryThreadCounts, CompressionAndDecompressionAgreeWithOneThread) {
    const bytes text = text_bytes(300000, 7);
    const bytes noise = random_bytes(150000, 9);
    struct row {
        const char* name;
        const bytes* input;
        qelp_options options;
        size_t read_fail;   // compression's input fails after so many bytes
        size_t write_fail;  // the output fails after so many bytes
    };
    // 5 * 32768 + 100 is 163940, so five blocks are read completely and the next one breaks off
    // after 100 bytes. A write limit of 3 is below the 6 bytes of the stream header.
    const row rows[] = {
        {"text -o6", &text, options_for(6, 1, 0), SIZE_MAX, SIZE_MAX},
        {"text -o0", &text, options_for(0, 1, 0), SIZE_MAX, SIZE_MAX},
        {"text -o4 -r3 -i", &text, options_for(4, 3, 1), SIZE_MAX, SIZE_MAX},
        {"noise -o3", &noise, options_for(3, 1, 0), SIZE_MAX, SIZE_MAX},
        {"text, read fails in block 5", &text, options_for(6, 1, 0), 5 * 32768 + 100, SIZE_MAX},
        {"noise, write fails after 100000 bytes", &noise, options_for(5, 1, 0), SIZE_MAX, 100000},
        {"noise -o0, write fails at once", &noise, options_for(0, 1, 0), SIZE_MAX, 3},
    };
    for (const row& r : rows) {
        // The run with one thread is the reference for the code, bytes and messages, including the
        // runs that are meant to fail.
        outcome packed = run(true, r.options, 1, *r.input, r.read_fail, r.write_fail);
        for (unsigned threads : {2u, 3u, 8u}) {
            expect_same(packed, run(true, r.options, threads, *r.input, r.read_fail, r.write_fail),
                        std::string("compress ") + r.name + ", " + std::to_string(threads) + " threads");
        }
        // A failed compression leaves only part of a stream, so there is nothing whole to
        // decompress.
        if (packed.code != QELP_OK) {
            continue;
        }
        // The stream whole, cut, and changed in its third block.
        bytes cut(packed.output.begin(), packed.output.begin() + packed.output.size() * 2 / 3);
        bytes changed = packed.output;
        // XOR with a nonzero mask is certain to change both bytes, whatever they were.
        changed[changed.size() / 3] ^= 0x5A;
        changed[changed.size() / 3 + 1] ^= 0xA5;
        const bytes* streams[] = {&packed.output, &cut, &changed};
        const char* kinds[] = {"whole", "cut", "changed"};
        for (int s = 0; s < 3; ++s) {
            // SIZE_MAX lets all output through; 70000 stops it in the third block, which covers
            // output bytes 65536 to 98303.
            for (size_t write_fail : {SIZE_MAX, size_t(70000)}) {
                outcome one = run(false, r.options, 1, *streams[s], SIZE_MAX, write_fail);
                // Only the whole stream with working output has a known right answer. The damaged
                // or interrupted cases are held just to what one thread gives.
                if (s == 0 && write_fail == SIZE_MAX) {
                    EXPECT_TRUE(one.output == *r.input) << r.name;
                }
                for (unsigned threads : {2u, 3u, 8u}) {
                    expect_same(one, run(false, r.options, threads, *streams[s], SIZE_MAX, write_fail),
                                std::string("decompress ") + r.name + " (" + kinds[s] + ", write fails after " +
                                    std::to_string(write_fail) + "), " + std::to_string(threads) + " threads");
                }
            }
        }
    }
}

}  // namespace
