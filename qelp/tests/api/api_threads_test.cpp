// Two contexts on two threads at once: each must give the stream it gives
// alone. Run under ThreadSanitizer by make test-tsan.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "api/api_support.h"

using namespace api_test;

namespace {

struct job {
    bytes input;
    qelp_options options;
    bytes expected;  // the stream made alone, before the threads start
    bytes stream;
    bytes restored;
    int compress_code = -1;
    int decompress_code = -1;
};

void run_job(job* j, int rounds) {
    qelp_context* context = qelp_context_new();
    for (int round = 0; round < rounds; ++round) {
        memory_input in{&j->input, 0, 10000 + 999 * static_cast<size_t>(round), SIZE_MAX};
        memory_output out;
        j->compress_code = qelp_compress_stream(context, &j->options, read_input, &in, write_output, &out);
        j->stream = out.data;
        memory_input packed{&j->stream, 0, 3333, SIZE_MAX};
        memory_output back;
        j->decompress_code = qelp_decompress_stream(context, nullptr, read_input, &packed, write_output, &back);
        j->restored = back.data;
        if (j->stream != j->expected || j->restored != j->input) {
            break;
        }
    }
    qelp_context_free(context);
}

TEST(LibraryThreads, TwoContextsAtOnceEachMakeTheirOwnStream) {
    job jobs[2];
    jobs[0].input = text_bytes(300000, 11);
    jobs[1].input = random_bytes(200000, 12);
    for (const bytes& b : {text_bytes(80000, 13)}) {
        jobs[1].input.insert(jobs[1].input.end(), b.begin(), b.end());
    }
    // Different orders, so the two take different sorts and inverses, and
    // blocks small enough for walks to be pending between blocks.
    const unsigned orders[2] = {6, 0};
    for (int i = 0; i < 2; ++i) {
        qelp_options_init(&jobs[i].options);
        jobs[i].options.block_size = 65536;
        jobs[i].options.order = orders[i];
        jobs[i].options.record_size = i == 0 ? 1 : 2;
        jobs[i].expected = compress(jobs[i].input, &jobs[i].options);
    }
    std::thread first(run_job, &jobs[0], 3);
    std::thread second(run_job, &jobs[1], 3);
    first.join();
    second.join();
    for (const job& j : jobs) {
        EXPECT_EQ(j.compress_code, QELP_OK);
        EXPECT_EQ(j.decompress_code, QELP_OK);
        EXPECT_TRUE(j.stream == j.expected);
        EXPECT_TRUE(j.restored == j.input);
    }
}

}  // namespace
