#ifndef QELP_TESTS_UNIT_TEST_RIG_H
#define QELP_TESTS_UNIT_TEST_RIG_H

// The in-process tests drive single stages (the coder, the sorts, one
// block of the pipeline) on memory. They share one session, built once for
// the test binary, and reach its parts by the names below; the calls here
// hand that session's parts to the real stages, so a test reads like the
// pipeline's own code. Every test starts its stage clean through the
// *_reset calls.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "coder/range_coder.h"
#include "coder/run_state.h"
#include "common/byte_io.h"
#include "common/settings.h"
#include "sort/sort.h"
#include "stream/block_pipeline.h"
#include "stream/drivers.h"
#include "stream/session.h"

namespace qelp_test {

inline stream_session& make_test_session() {
    static stream_session* session = [] {
        stream_session* s = new stream_session;
        session_init(*s, default_settings());
        return s;
    }();
    return *session;
}

inline bool discard_output(void*, const uint8_t*, size_t) { return true; }

inline bool append_output(void* user, const uint8_t* data, size_t size) {
    std::vector<uint8_t>* sink = static_cast<std::vector<uint8_t>*>(user);
    sink->insert(sink->end(), data, data + size);
    return true;
}

inline void print_to_stderr(void*, const char* text) { std::fputs(text, stderr); }

}  // namespace qelp_test

inline stream_session& test_session = qelp_test::make_test_session();
inline qelp_settings& settings = test_session.settings;
inline byte_io& io = test_session.io;
inline run_coder_state& st = test_session.coder;
inline sort_work_areas& sort_work = test_session.work;
inline coder_state& coder = test_session.coder.coder;

inline void settings_reset() { settings = default_settings(); }

// No input, output dropped.
inline void io_reset() { io_open(io, nullptr, nullptr, qelp_test::discard_output, nullptr); }

// The input window lies on the caller's bytes (which must outlive the
// reads): io.in_next then says how far a stage has read.
inline void io_set_input_memory(const uint8_t* data, size_t size) {
    io.in_next = data;
    io.in_end = data + size;
    io.in_start = data;
    io.in_saved_end = data + size;
    io.pushed_back = io_eof;
    io.in_ended = true;
}

// Appends all further output to `sink`.
inline void io_set_output_memory(std::vector<uint8_t>* sink) {
    io_flush_output(io);
    io.write = qelp_test::append_output;
    io.write_user = sink;
}

inline void io_flush_output() { io_flush_output(io); }
inline int io_get_byte() { return io_get_byte(io); }

inline void coder_state_reset() {
    st.coder = coder_state{};
    st.coder.io = &io;
}
inline void run_state_reset() {
    run_free_models(st);
    run_state_init(st, &io);
}
inline void sort_work_reset() {
    unsort_drop_pending(test_session.pending);
    sort_work_release(sort_work);
}

// The range coder on the session's state.
inline void rc_begin_encoding(uint8_t first_byte, uint32_t initial_count) {
    rc_begin_encoding(st.coder, first_byte, initial_count);
}
inline uint32_t rc_finish_encoding() { return rc_finish_encoding(st.coder); }
inline int rc_begin_decoding() { return rc_begin_decoding(st.coder); }
inline void rc_finish_decoding() { rc_finish_decoding(st.coder); }
inline void rc_encode(uint32_t count, uint32_t cumulative, uint32_t total) {
    rc_encode(st.coder, count, cumulative, total);
}
inline void rc_encode_pow2(uint32_t count, uint32_t cumulative, unsigned bits) {
    rc_encode_pow2(st.coder, count, cumulative, bits);
}
inline uint32_t rc_decode_target(uint32_t total) { return rc_decode_target(st.coder, total); }
inline uint32_t rc_decode_target_pow2(unsigned bits) { return rc_decode_target_pow2(st.coder, bits); }
inline void rc_consume(uint32_t count, uint32_t cumulative) { rc_consume(st.coder, count, cumulative); }
inline bool rc_read_past_end() { return rc_read_past_end(st.coder); }

// The sorts and the pipeline on the session's work areas.
inline qelp_status sort_block_unlimited(uint8_t* buffer, uint32_t n, uint32_t* index) {
    static const report_sink to_stderr{qelp_test::print_to_stderr, nullptr};
    return sort_block_unlimited(buffer, n, index, settings_progress(settings) ? &to_stderr : nullptr);
}
inline qelp_status sort_block_order4(uint8_t* buffer, uint32_t n, uint32_t* index) {
    return sort_block_order4(buffer, n, index, sort_work);
}
inline qelp_status sort_block(uint8_t* buffer, uint32_t n, uint32_t* index, uint32_t order) {
    return sort_block(buffer, n, index, order, sort_work);
}
inline qelp_status unsort_block(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                                const uint32_t* counts, uint32_t order) {
    return unsort_block(block, destination, n, index, counts, order, sort_work, &io);
}
inline qelp_status unsort_block_unlimited(const uint8_t* block, uint8_t* destination, uint32_t n,
                                          uint32_t index, const uint32_t* counts) {
    return unsort_block_unlimited(block, destination, n, index, counts, sort_work, &io);
}
inline qelp_status compress_block(uint32_t written, uint32_t n, uint8_t* buffer) {
    test_session.progress = report_sink{qelp_test::print_to_stderr, nullptr};
    return compress_block(test_session, written, n, buffer);
}
inline qelp_status compress_stream() {
    test_session.progress = report_sink{qelp_test::print_to_stderr, nullptr};
    return compress_stream(test_session);
}
inline qelp_status decompress_stream() {
    test_session.progress = report_sink{qelp_test::print_to_stderr, nullptr};
    return decompress_stream(test_session);
}

#endif
