// The push compressor and decompressor against the program and the other
// calls: the same bytes, messages and failures for every way of cutting
// the input and the output room, at one and two threads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_support.h"
#include "unit/cli_run_binary.h"

using namespace api_test;

namespace {

struct push_result {
    // The result of the last push, or -1 when `push_through` itself found input left over.
    int code = QELP_OK;
    bytes output;
    // Filled in by the wrappers that own the object, as `push_through` has no way to ask for it.
    std::string message;
    size_t calls = 0;
};

// Pushes `input` in pieces of `piece` bytes with RUN (the last one also
// with `last`), giving `room` bytes of output per call, then calls with
// FINISH until nothing is pending. Every call must leave in->pos at the end
// of what it was offered unless its room was filled.
template <typename Object, typename Push>
push_result push_through(Object* object, Push push, const bytes& input, size_t piece, size_t room,
                         qelp_action last = QELP_RUN) {
    push_result r;
    std::vector<uint8_t> out(room);
    size_t at = 0;
    bool finished = false;
    while (!finished) {
        size_t n = std::min(piece, input.size() - at);
        // Finishing is joined to the piece that reaches the end: 2500 bytes in pieces of 1000 go
        // as 1000 RUN, 1000 RUN, 500 FINISH. An empty input gives one piece of no bytes, which
        // still gets its FINISH.
        const bool final_piece = at + n == input.size();
        qelp_in_buffer in{input.data() + at, n, 0};
        qelp_action action = final_piece ? QELP_FINISH : QELP_RUN;
        // Replaces RUN for every piece before the final one. The final piece always goes with
        // FINISH.
        if (!final_piece && last != QELP_RUN) action = last;
        // Starts non-zero, so a push that failed to set it would not look finished.
        size_t pending = 1;
        // `in` lives outside this loop, so its position carries over from call to call, while the
        // output buffer starts empty each time. With RUN the loop ends once the piece is taken,
        // even if output is still pending. Any other action must also bring pending to zero.
        do {
            qelp_out_buffer o{out.data(), out.size(), 0};
            r.code = push(object, &in, &o, action, &pending);
            ++r.calls;
            // Output is kept before the code is checked, so bytes delivered by a failing call
            // count too. The failure test compares them with the one-shot call.
            r.output.insert(r.output.end(), out.begin(), out.begin() + static_cast<long>(o.pos));
            if (r.code != QELP_OK) return r;
            // A push may stop early only because its output room is full. Without this check, one
            // that stopped for no reason could keep the loop going for ever.
            if (o.pos < o.size && in.pos != in.size) {
                ADD_FAILURE() << "input left over with room to spare";
                r.code = -1;
                return r;
            }
        } while (in.pos < in.size || (action != QELP_RUN && pending != 0));
        at += n;
        finished = final_piece;
    }
    return r;
}

push_result compress_pushed(const qelp_options& options, const bytes& input, size_t piece, size_t room,
                            qelp_action between = QELP_RUN) {
    // Starts at -1 so that success has to be written by the constructor.
    int error = -1;
    qelp_compressor* c = qelp_compressor_new(&options, &error);
    EXPECT_EQ(error, QELP_OK);
    push_result r = push_through(c, qelp_compressor_push, input, piece, room, between);
    // Copied into a string while the compressor still exists, because the next line frees it.
    r.message = qelp_compressor_message(c);
    qelp_compressor_free(c);
    return r;
}

push_result decompress_pushed(const qelp_options& options, const bytes& stream, size_t piece, size_t room) {
    int error = -1;
    qelp_decompressor* d = qelp_decompressor_new(&options, &error);
    EXPECT_EQ(error, QELP_OK);
    push_result r = push_through(d, qelp_decompressor_push, stream, piece, room);
    r.message = qelp_decompressor_message(d);
    qelp_decompressor_free(d);
    return r;
}

qelp_options options_with(unsigned block_size, unsigned order, unsigned record, int incremental, unsigned threads) {
    qelp_options o;
    qelp_options_init(&o);
    o.block_size = block_size;
    o.order = order;
    o.record_size = record;
    o.incremental = incremental;
    o.threads = threads;
    return o;
}

// Pairs the program's flags with the same settings as option fields, and the two must agree. For
// example, "-b1o0r2" stands beside block size 131072, order 0 and record size 2.
struct push_row {
    const char* flags;
    unsigned block_size, order, record;
    int incremental;
    size_t piece, room;
};

// The cuts are chosen against 420000 bytes of input. Pieces of 1 << 20 send it all in one FINISH
// call, pieces of 131072 match the block size of their row, and a room of 333 makes blocks come
// out over many calls. In the last row the whole input is smaller than one block.
const push_row push_rows[] = {
    {"-b1", 131072, 6, 1, 0, 1000, 4096},
    {"-b1", 131072, 6, 1, 0, 131072, 1 << 20},
    {"-b1o0r2", 131072, 0, 2, 0, 77777, 333},
    {"-b2o255", 229376, 255, 1, 0, 1 << 20, 65536},
    {"-r3i", 1703936, 6, 3, 1, 4096, 100000},
};

TEST(PushStreaming, CompressorWritesTheProgramsStream) {
    const bytes input = text_bytes(420000, 21);
    for (const push_row& row : push_rows) {
        std::vector<std::string> args;
        args.emplace_back(row.flags);
        // Run once per row and compared at both thread counts, so the number of threads may not
        // change a single byte.
        const bytes expected = as_bytes(qelp_test::run_qelp(args, as_text(input)).out);
        // An empty input gives a stream of 6 bytes, so a longer one shows that the program really
        // took the text.
        ASSERT_GT(expected.size(), 6u);
        for (unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(row.flags) + " piece " + std::to_string(row.piece) + " room " +
                         std::to_string(row.room) + " threads " + std::to_string(threads));
            push_result r = compress_pushed(options_with(row.block_size, row.order, row.record, row.incremental, threads),
                                            input, row.piece, row.room);
            EXPECT_EQ(r.code, QELP_OK);
            EXPECT_EQ(r.output, expected);
        }
    }
}

TEST(PushStreaming, DecompressorRestoresTheProgramsStreams) {
    const bytes a = text_bytes(300000, 22);
    const bytes b = random_bytes(140000, 23);
    // Two streams one after another, the second of several blocks.
    const bytes stream = as_bytes(qelp_test::run_qelp({"-b1"}, as_text(a)).out + qelp_test::run_qelp({}, "").out +
                                  qelp_test::run_qelp({"-b1o0"}, as_text(b)).out);
    // The empty stream between the two adds nothing, so the expected output is simply `a` followed
    // by `b`.
    bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    // The last pair offers the whole stream in one call and takes it back 123 bytes at a time, so
    // 440000 bytes of output need at least 3578 calls.
    const size_t cuts[][2] = {{997, 5000}, {65536, 65536}, {1 << 22, 123}};
    for (const auto& cut : cuts) {
        for (unsigned threads : {1u, 2u}) {
            SCOPED_TRACE("piece " + std::to_string(cut[0]) + " room " + std::to_string(cut[1]) + " threads " +
                         std::to_string(threads));
            push_result r = decompress_pushed(options_with(131072, 6, 1, 0, threads), stream, cut[0], cut[1]);
            EXPECT_EQ(r.code, QELP_OK);
            EXPECT_EQ(r.output, joined);
        }
    }
    // Byte by byte in and out, over a short stream of two blocks.
    const bytes small = text_bytes(9000, 30);
    const bytes small_stream = as_bytes(qelp_test::run_qelp({}, as_text(small)).out + qelp_test::run_qelp({}, "ab").out);
    // Every call has room for one byte, so the end of the first stream, the start of the second
    // and each header are split at every possible place.
    push_result r = decompress_pushed(options_with(131072, 6, 1, 0, 1), small_stream, 1, 1);
    EXPECT_EQ(r.code, QELP_OK);
    EXPECT_EQ(as_text(r.output), as_text(small) + "ab");
}

TEST(PushStreaming, EmptyInputs) {
    qelp_options o = options_with(131072, 6, 1, 0, 1);
    push_result c = compress_pushed(o, bytes(), 100, 100);
    EXPECT_EQ(c.code, QELP_OK);
    EXPECT_EQ(as_text(c.output), qelp_test::run_qelp({}, "").out);
    // Both no bytes at all and the stream of an empty input must decode to nothing without an
    // error.
    for (const bytes& stream : {bytes(), c.output}) {
        push_result d = decompress_pushed(o, stream, 100, 100);
        EXPECT_EQ(d.code, QELP_OK);
        EXPECT_TRUE(d.output.empty());
    }
}

TEST(PushStreaming, DecompressorGivesOutputBeforeTheInputEnds) {
    const bytes input = text_bytes(131072 * 6, 24);
    const bytes stream = as_bytes(qelp_test::run_qelp({"-b1"}, as_text(input)).out);
    qelp_options o = options_with(131072, 6, 1, 0, 1);
    qelp_decompressor* d = qelp_decompressor_new(&o, nullptr);
    ASSERT_NE(d, nullptr);
    // Larger than the 786432 bytes of the whole input, so lack of room can never be what stops the
    // output.
    std::vector<uint8_t> room(1 << 20);
    qelp_in_buffer in{stream.data(), stream.size() / 2, 0};
    qelp_out_buffer out{room.data(), room.size(), 0};
    size_t pending = 99;
    // RUN says that more may follow, so input that breaks off halfway is not a failure here.
    EXPECT_EQ(qelp_decompressor_push(d, &in, &out, QELP_RUN, &pending), QELP_OK);
    // Half the stream is taken whole and its first blocks come out.
    EXPECT_EQ(in.pos, in.size);
    EXPECT_GE(out.pos, 131072u);
    // Input waiting for the rest of its block is not counted as pending, only output that more
    // room would release.
    EXPECT_EQ(pending, 0u);
    EXPECT_TRUE(std::equal(room.begin(), room.begin() + static_cast<long>(out.pos), input.begin()));
    qelp_decompressor_free(d);  // in the middle of the stream
}

TEST(PushStreaming, FlushMakesEverythingSoFarDecodable) {
    const bytes a = text_bytes(200000, 25), b = text_bytes(50000, 26);
    qelp_options o = options_with(131072, 6, 1, 0, 2);
    qelp_compressor* c = qelp_compressor_new(&o, nullptr);
    ASSERT_NE(c, nullptr);
    // The bound is for a single stream, and the flush makes two, so it is doubled.
    std::vector<uint8_t> room(qelp_compress_bound(a.size() + b.size(), &o) * 2);
    qelp_in_buffer in{a.data(), a.size(), 0};
    qelp_out_buffer out{room.data(), room.size(), 0};
    size_t pending = 99;
    ASSERT_EQ(qelp_compressor_push(c, &in, &out, QELP_FLUSH, &pending), QELP_OK);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(in.pos, in.size);
    // The same output buffer serves every call in this test. Its position keeps growing, and
    // `room` gathers the streams one behind the other.
    const size_t flushed = out.pos;
    // Decoded before the finish, which shows that the flushed bytes stand on their own.
    EXPECT_EQ(decompress(bytes(room.begin(), room.begin() + static_cast<long>(flushed)), a.size() * 2), a);
    // A second flush without new input adds nothing.
    in = qelp_in_buffer{nullptr, 0, 0};
    ASSERT_EQ(qelp_compressor_push(c, &in, &out, QELP_FLUSH, &pending), QELP_OK);
    // A flush with nothing new must not write even an empty stream.
    EXPECT_EQ(out.pos, flushed);
    in = qelp_in_buffer{b.data(), b.size(), 0};
    ASSERT_EQ(qelp_compressor_push(c, &in, &out, QELP_FINISH, &pending), QELP_OK);
    EXPECT_EQ(pending, 0u);
    bytes stream(room.begin(), room.begin() + static_cast<long>(out.pos));
    // A flush ends a stream: the rest is a stream of its own behind it.
    bytes expected = compress(a, &o);
    bytes second = compress(b, &o);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(stream, expected);
    // Input after the finish is refused; an empty call is fine.
    in = qelp_in_buffer{b.data(), b.size(), 0};
    // This refusal is not kept: the empty call that follows still succeeds. A failure in the
    // stream data does stay, as a later test checks.
    EXPECT_EQ(qelp_compressor_push(c, &in, &out, QELP_RUN, &pending), QELP_ERROR_ARGUMENT);
    in = qelp_in_buffer{nullptr, 0, 0};
    EXPECT_EQ(qelp_compressor_push(c, &in, &out, QELP_FINISH, &pending), QELP_OK);
    // Neither the refused call nor the empty one wrote anything.
    EXPECT_EQ(out.pos, stream.size());
    qelp_compressor_free(c);
}

TEST(PushStreaming, FailuresMatchTheOneShotCall) {
    const bytes input = text_bytes(400000, 27);
    const bytes good = as_bytes(qelp_test::run_qelp({"-b1"}, as_text(input)).out);
    bytes damaged = good;
    // An exclusive or with a non-zero value always changes the byte, whatever it was.
    damaged[damaged.size() / 2] ^= 0x55;
    bytes newer = good;
    newer[5] = 13;
    struct row {
        const char* name;
        bytes stream;
    };
    // The table names no error codes, because the one-shot call supplies what to expect. The
    // 9-byte cut lies 3 bytes beyond the length of an empty stream, so it ends early in the first
    // block.
    const row rows[] = {
        {"damaged middle block", damaged},
        {"cut inside the last block", bytes(good.begin(), good.end() - 10)},
        {"cut inside a block header", bytes(good.begin(), good.begin() + 9)},
        {"newer version", newer},
        {"not a stream", as_bytes("hello, world")},
    };
    for (const row& r : rows) {
        for (unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(std::string(r.name) + " threads " + std::to_string(threads));
            qelp_options o = options_with(131072, 6, 1, 0, threads);
            qelp_context* context = qelp_context_new();
            // Has 1000 bytes to spare, so a full destination cannot be the reason for a failure.
            bytes whole(input.size() + 1000);
            size_t written = 0;
            int expected = qelp_decompress(context, &o, r.stream.data(), r.stream.size(), whole.data(), whole.size(),
                                           &written);
            // Even after a failure this counts the bytes restored before it, and the push call
            // must have delivered exactly the same ones.
            whole.resize(written);
            // Without this, two calls that both wrongly succeeded would agree and pass.
            ASSERT_NE(expected, QELP_OK);
            push_result p = decompress_pushed(o, r.stream, 10000, 7000);
            EXPECT_EQ(p.code, expected);
            EXPECT_EQ(p.message, qelp_context_message(context));
            EXPECT_EQ(p.output, whole);
            qelp_context_free(context);
        }
    }
}

// Appends, so the comparison depends on the whole text and not on how it was split into calls.
void collect(void* user, const char* text) { *static_cast<std::string*>(user) += text; }

TEST(PushStreaming, MessagesAreThoseOfTheStreamCalls) {
    const bytes input = text_bytes(300000, 28);
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        std::string by_stream, by_push, back_by_stream, back_by_push;
        qelp_options o = options_with(131072, 6, 1, 0, threads);
        o.message = collect;
        // The options hold only a pointer to the string, so it has to be switched before each run
        // or two runs would mix their messages.
        o.message_user = &by_stream;
        memory_input in{&input, 0, SIZE_MAX, SIZE_MAX};
        memory_output out;
        ASSERT_EQ(qelp_compress_stream(nullptr, &o, read_input, &in, write_output, &out), QELP_OK);
        o.message_user = &by_push;
        push_result c = compress_pushed(o, input, 5000, 3000);
        EXPECT_EQ(c.output, out.data);
        EXPECT_EQ(by_push, by_stream);
        // Two silent runs would also be equal, so this makes sure that there was text to compare.
        EXPECT_NE(by_stream.find(" done\n"), std::string::npos);

        o.message_user = &back_by_stream;
        memory_input back{&out.data, 0, SIZE_MAX, SIZE_MAX};
        memory_output restored;
        ASSERT_EQ(qelp_decompress_stream(nullptr, &o, read_input, &back, write_output, &restored), QELP_OK);
        o.message_user = &back_by_push;
        push_result d = decompress_pushed(o, out.data, 5000, 3000);
        EXPECT_EQ(d.code, QELP_OK);
        EXPECT_EQ(d.output, input);
        EXPECT_EQ(back_by_push, back_by_stream);
    }
}

TEST(PushStreaming, BadArgumentsAreRefusedAndErrorsStay) {
    qelp_options o = options_with(131072, 6, 1, 0, 1);
    qelp_compressor* c = qelp_compressor_new(&o, nullptr);
    qelp_decompressor* d = qelp_decompressor_new(&o, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    uint8_t data[16] = {0};
    uint8_t room[64];
    struct row {
        const char* name;
        qelp_in_buffer in;
        qelp_out_buffer out;
        // A row holds its buffer by value and so cannot express a missing one. The flag makes the
        // loop pass null instead.
        bool null_in;
        // Kept as an int so that the table can hold 7, which is cast only at the call.
        int action;
    };
    // A position may equal its size but not pass it, hence 5 of 4 and 65 of 64. A null pointer is
    // refused only together with a non-zero size: other tests push null with size 0 and succeed.
    const row rows[] = {
        {"in pos above size", {data, 4, 5}, {room, 64, 0}, false, QELP_RUN},
        {"out pos above size", {data, 4, 0}, {room, 64, 65}, false, QELP_RUN},
        {"null src with bytes", {nullptr, 4, 0}, {room, 64, 0}, false, QELP_RUN},
        {"null dst with room", {data, 4, 0}, {nullptr, 64, 0}, false, QELP_RUN},
        {"null in", {data, 4, 0}, {room, 64, 0}, true, QELP_RUN},
        {"unknown action", {data, 4, 0}, {room, 64, 0}, false, 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Copied for each row, so that the table keeps the starting values for the check of the
        // output position.
        qelp_in_buffer in = r.in;
        qelp_out_buffer out = r.out;
        qelp_action action = static_cast<qelp_action>(r.action);
        // All rows share one compressor and one decompressor. The decompressor still examines the
        // junk data further down, so argument errors do not stick to it.
        EXPECT_EQ(qelp_compressor_push(c, r.null_in ? nullptr : &in, &out, action, nullptr), QELP_ERROR_ARGUMENT);
        EXPECT_EQ(qelp_decompressor_push(d, r.null_in ? nullptr : &in, &out, action, nullptr), QELP_ERROR_ARGUMENT);
        EXPECT_EQ(out.pos, r.out.pos);
    }
    qelp_in_buffer in{data, 4, 0};
    qelp_out_buffer out{room, 64, 0};
    EXPECT_EQ(qelp_compressor_push(nullptr, &in, &out, QELP_RUN, nullptr), QELP_ERROR_ARGUMENT);
    EXPECT_EQ(qelp_decompressor_push(nullptr, &in, &out, QELP_RUN, nullptr), QELP_ERROR_ARGUMENT);
    // Bad options never make a compressor.
    int error = 0;
    qelp_options bad = o;
    bad.block_size = 1000;
    EXPECT_EQ(qelp_compressor_new(&bad, &error), nullptr);
    EXPECT_EQ(error, QELP_ERROR_OPTIONS);
    // A failed stream keeps its error.
    const bytes junk = as_bytes("QPjunkjunk");
    in = qelp_in_buffer{junk.data(), junk.size(), 0};
    EXPECT_EQ(qelp_decompressor_push(d, &in, &out, QELP_FINISH, nullptr), QELP_ERROR_NOT_A_STREAM);
    in = qelp_in_buffer{nullptr, 0, 0};
    // An empty FINISH on a fresh decompressor succeeds, so this answer can only come from the
    // error kept from the call before.
    EXPECT_EQ(qelp_decompressor_push(d, &in, &out, QELP_FINISH, nullptr), QELP_ERROR_NOT_A_STREAM);
    EXPECT_NE(std::string(qelp_decompressor_message(d)), "");
    // The compressor refused every row, yet has no message: bad arguments are reported by the code
    // alone here, whereas a context does record their text.
    EXPECT_EQ(std::string(qelp_compressor_message(c)), "");
    qelp_compressor_free(c);
    qelp_decompressor_free(d);
    // Freeing null has to do nothing.
    qelp_compressor_free(nullptr);
    qelp_decompressor_free(nullptr);
}

// A message function that holds the first call inside the push until
// released, so the compressor is certainly in a call.
struct gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
};

// Only the first message is held. `released` stays true afterwards, so later messages return
// without waiting.
void wait_at_gate(void* user, const char*) {
    gate* g = static_cast<gate*>(user);
    std::unique_lock<std::mutex> hold(g->lock);
    g->entered = true;
    g->changed.notify_all();
    g->changed.wait(hold, [g] { return g->released; });
}

TEST(PushStreaming, ASecondThreadIsRefusedWhileACallRuns) {
    const bytes input = text_bytes(200000, 29);
    gate g;
    qelp_options o = options_with(131072, 6, 1, 0, 1);
    o.message = wait_at_gate;
    o.message_user = &g;
    qelp_compressor* c = qelp_compressor_new(&o, nullptr);
    ASSERT_NE(c, nullptr);
    push_result first;
    // The piece is the whole input, so the thread makes a single FINISH call as long as its output
    // fits the room, and that call stops at its first message.
    std::thread caller([&] { first = push_through(c, qelp_compressor_push, input, input.size(), 1 << 20); });
    {
        std::unique_lock<std::mutex> hold(g.lock);
        g.changed.wait(hold, [&] { return g.entered; });
    }
    uint8_t room[64];
    qelp_in_buffer in{input.data(), 10, 0};
    qelp_out_buffer out{room, sizeof room, 0};
    // Must stay an EXPECT, since returning here would leave the thread unjoined and still waiting
    // at the gate.
    EXPECT_EQ(qelp_compressor_push(c, &in, &out, QELP_RUN, nullptr), QELP_ERROR_BUSY);
    EXPECT_EQ(in.pos, 0u);
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.released = true;
        g.changed.notify_all();
    }
    // `first` belongs to the other thread until this returns.
    caller.join();
    EXPECT_EQ(first.code, QELP_OK);
    // Has no message function, so the reference run never touches the gate.
    qelp_options plain = options_with(131072, 6, 1, 0, 1);
    EXPECT_EQ(first.output, compress(input, &plain));
    qelp_compressor_free(c);
}

}  // namespace
