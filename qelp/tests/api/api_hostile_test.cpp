// Callers that break the rules: impossible counts from their functions,
// null pointers, and one context entered from two threads. Each must end
// in an error code, never a crash or a read past what was delivered.
#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/api_support.h"

using namespace api_test;

namespace {

// Delivers `data` honestly, but the call numbered `lie_at` returns `lie`
// instead (having filled nothing more than it was asked for).
struct lying_input {
    const bytes* data;
    size_t offset;
    // Counts from zero, so a `lie_at` of 0 spoils the very first read and 1 the second.
    int calls;
    int lie_at;
    long lie;  // a count relative to `size` when `relative`
    bool relative;
};

long read_lying(void* user, void* out, size_t size) {
    lying_input* in = static_cast<lying_input*>(user);
    // Bounded by both the request and what is left, so the copy never overruns. At the end of the
    // data it is 0, the honest answer for no more input.
    size_t take = std::min(size, in->data->size() - in->offset);
    if (take != 0) std::memcpy(out, in->data->data() + in->offset, take);
    in->offset += take;
    // The comparison uses the number before the increment. The buffer is already filled by then,
    // so only the count is false: asked for 1000 bytes with a relative lie of 1, it hands over at
    // most 1000 and claims 1001.
    if (in->calls++ == in->lie_at) {
        return in->relative ? static_cast<long>(size) + in->lie : in->lie;
    }
    return static_cast<long>(take);
}

struct lie_row {
    const char* name;
    int lie_at;
    long lie;
    bool relative;
};

// Relative rows are needed because the size of a request is chosen by the library. LONG_MAX / 2
// leaves room to add that size without overflowing a long. The rows for the second call only bite
// if the input takes at least two reads.
const lie_row read_lies[] = {
    {"one more than asked, first call", 0, 1, true},
    {"far more than asked, first call", 0, LONG_MAX / 2, true},
    {"LONG_MAX, second call", 1, LONG_MAX, false},
    {"minus five", 1, -5, false},
    {"LONG_MIN", 0, LONG_MIN, false},
};

qelp_options with_threads(unsigned threads) {
    qelp_options options;
    qelp_options_init(&options);
    options.block_size = 131072;
    options.threads = threads;
    return options;
}

TEST(ApiHostile, ReadFunctionsThatLieEndInAReadError) {
    // Incompressible, so that both directions read in many calls.
    const bytes input = random_bytes(400000, 3);
    const qelp_options plain = with_threads(1);
    // Made once with one thread and decoded below with one and with two.
    const bytes stream = compress(input, &plain);
    for (unsigned threads : {1u, 2u}) {
        qelp_options options = with_threads(threads);
        for (const lie_row& row : read_lies) {
            SCOPED_TRACE(std::string(row.name) + ", threads " + std::to_string(threads));
            // Built anew for every run, because reading moves `offset` and `calls`, and a used one
            // would lie at the wrong call or not at all.
            lying_input in{&input, 0, 0, row.lie_at, row.lie, row.relative};
            memory_output out;
            EXPECT_EQ(qelp_compress_stream(nullptr, &options, read_lying, &in, write_output, &out), QELP_ERROR_READ);
            lying_input back{&stream, 0, 0, row.lie_at, row.lie, row.relative};
            // Rows that lie at the second call may already have let some output through, while the
            // others may leave this empty. An empty range also passes the prefix check.
            memory_output restored;
            EXPECT_EQ(qelp_decompress_stream(nullptr, &options, read_lying, &back, write_output, &restored),
                      QELP_ERROR_READ);
            // What came out before the lie is a true prefix.
            EXPECT_TRUE(std::equal(restored.data.begin(), restored.data.end(), input.begin()));
        }
    }
}

// The value to return travels through the user pointer, so one function serves every row, and it
// is already returned at the first write.
int write_returning(void* user, const void*, size_t) { return *static_cast<int*>(user); }

TEST(ApiHostile, AnyNonZeroFromTheWriteFunctionIsAWriteError) {
    const bytes input = text_bytes(50000, 4);
    const bytes stream = compress(input, nullptr);
    // Both signs and both extremes are here because failure means non-zero, not negative.
    for (int garbage : {1, -1, 7, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(garbage);
        memory_input in{&input, 0, SIZE_MAX, SIZE_MAX};
        EXPECT_EQ(qelp_compress_stream(nullptr, nullptr, read_input, &in, write_returning, &garbage),
                  QELP_ERROR_WRITE);
        memory_input back{&stream, 0, SIZE_MAX, SIZE_MAX};
        EXPECT_EQ(qelp_decompress_stream(nullptr, nullptr, read_input, &back, write_returning, &garbage),
                  QELP_ERROR_WRITE);
    }
}

TEST(ApiHostile, NullPointersAreArgumentErrors) {
    const bytes input = text_bytes(1000, 5);
    uint8_t room[4096];
    // Starts at 99 so that the zero expected below must have been stored by one of the refused
    // calls.
    size_t written = 99;
    memory_input in{&input, 0, SIZE_MAX, SIZE_MAX};
    memory_output out;
    qelp_context* context = qelp_context_new();
    ASSERT_NE(context, nullptr);
    struct row {
        const char* name;
        int code;
    };
    // The calls run here, in the order listed, while the table is being filled. The loop only
    // compares stored codes, and the checks after it see the state that all the calls left behind.
    const row rows[] = {
        {"compress_stream, no read", qelp_compress_stream(context, nullptr, nullptr, &in, write_output, &out)},
        {"compress_stream, no write", qelp_compress_stream(context, nullptr, read_input, &in, nullptr, &out)},
        {"decompress_stream, no read", qelp_decompress_stream(context, nullptr, nullptr, &in, write_output, &out)},
        {"decompress_stream, no write", qelp_decompress_stream(context, nullptr, read_input, &in, nullptr, &out)},
        {"compress, null source", qelp_compress(context, nullptr, nullptr, 10, room, sizeof room, &written)},
        {"compress, null destination", qelp_compress(context, nullptr, input.data(), 10, nullptr, 100, &written)},
        {"decompress, null source", qelp_decompress(context, nullptr, nullptr, 10, room, sizeof room, &written)},
        {"decompress, null destination", qelp_decompress(context, nullptr, room, 6, nullptr, 10, &written)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.code, QELP_ERROR_ARGUMENT);
    }
    EXPECT_EQ(written, 0u);
    // All the refused calls share this context, yet it holds the text once, so each failure
    // replaces the message instead of adding to it.
    EXPECT_EQ(std::string(qelp_context_message(context)), std::string(qelp_error_text(QELP_ERROR_ARGUMENT)) + "\n");
    EXPECT_TRUE(out.data.empty());
    EXPECT_EQ(in.offset, 0u);
    // Null with nothing to take or fill stays allowed: an empty input.
    EXPECT_EQ(qelp_compress(context, nullptr, nullptr, 0, room, sizeof room, &written), QELP_OK);
    EXPECT_EQ(written, 6u);
    qelp_context_free(context);
}

// A read function that stops inside the first call until released, so
// that the context is certainly in a call while another thread tries it.
struct gate {
    // Guards `entered` and `released`. Both sides change or test them only while holding it.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    memory_input input;
};

long read_behind_gate(void* user, void* data, size_t size) {
    gate* g = static_cast<gate*>(user);
    {
        std::unique_lock<std::mutex> hold(g->lock);
        g->entered = true;
        g->changed.notify_all();
        // Waiting gives up the lock, so the test thread can get in to set `released`. The flag is
        // never cleared, so later reads find the condition true and pass straight through.
        g->changed.wait(hold, [g] { return g->released; });
    }
    // Reads after the lock is dropped, since `input` is used only by the thread inside the call.
    return read_input(&g->input, data, size);
}

TEST(ApiHostile, AContextInACallIsRefusedToASecondThread) {
    const bytes input = text_bytes(300000, 6);
    const qelp_options options = with_threads(1);
    const bytes expected = compress(input, &options);
    qelp_context* context = qelp_context_new();
    ASSERT_NE(context, nullptr);
    gate g;
    g.input = memory_input{&input, 0, SIZE_MAX, SIZE_MAX};
    memory_output out;
    int first = -1;
    // Everything is captured by reference, so `first` and `out` must not be looked at before the
    // join.
    std::thread caller([&] { first = qelp_compress_stream(context, &options, read_behind_gate, &g, write_output, &out); });
    {
        std::unique_lock<std::mutex> hold(g.lock);
        // Testing the flag covers the case where the caller reached the gate before this wait
        // began.
        g.changed.wait(hold, [&] { return g.entered; });
    }
    bytes room(qelp_compress_bound(input.size(), &options));
    size_t written = 0;
    memory_input in{&input, 0, SIZE_MAX, SIZE_MAX};
    memory_output other;
    // From the start of the thread to the join, use EXPECT and not ASSERT. An ASSERT returns from
    // the test at once, and destroying a thread that was not joined ends the whole program.
    EXPECT_EQ(qelp_compress(context, &options, input.data(), input.size(), room.data(), room.size(), &written),
              QELP_ERROR_BUSY);
    EXPECT_EQ(qelp_compress_stream(context, &options, read_input, &in, write_output, &other), QELP_ERROR_BUSY);
    EXPECT_EQ(qelp_decompress(context, nullptr, expected.data(), expected.size(), room.data(), room.size(), &written),
              QELP_ERROR_BUSY);
    // A refusal must come before the read and write functions are used, so neither side has moved.
    EXPECT_EQ(in.offset, 0u);
    EXPECT_TRUE(other.data.empty());
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.released = true;
        g.changed.notify_all();
    }
    caller.join();
    // The call under way was not disturbed, and the context is free again.
    EXPECT_EQ(first, QELP_OK);
    EXPECT_EQ(out.data, expected);
    EXPECT_EQ(qelp_compress(context, &options, input.data(), input.size(), room.data(), room.size(), &written), QELP_OK);
    // The buffer was sized for the worst case, so it is cut to the real length before whole
    // vectors are compared.
    room.resize(written);
    EXPECT_EQ(room, expected);
    qelp_context_free(context);
}

}  // namespace
