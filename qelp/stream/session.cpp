/*
 * Sets up, lends out and frees the state a run keeps from block to block. session_init must come
 * first, since it overwrites pointers without freeing them, and session_release gives the buffers
 * back. In between, session_block_buffer lends one buffer that the session owns.
 */
#include "stream/session.h"

#include <cstdlib>
#include <cstring>

#include "sort/unsort.h"

void session_init(stream_session& session, const qelp_settings& settings) {
    session.settings = settings;
    // No reader or writer yet: io has to be opened again before use, as open_job does.
    io_open(session.io, nullptr, nullptr, nullptr, nullptr);
    session.progress = report_sink{nullptr, nullptr};
    run_state_init(session.coder, &session.io);
    session.work = sort_work_areas{};
    session.pending = unsort_pending_walk{};
    session.two_walks = false;
    session.second_table = sort_work_areas{};
    held_bytes_init(session.held_walk);
    session.held_walk_active = false;
    session.held_walk_status = qelp_status::ok;
    session.block_buffer = nullptr;
    session.block_capacity = 0;
    session.walk_steps_per_run = 1;
    session.detail = status_detail{0, 0, 0};
    session.positioned = nullptr;
}

// After a request for 900 bytes, one for 500 returns the same buffer; one for 1000 replaces it,
// losing its contents.
uint8_t* session_block_buffer(stream_session& session, size_t capacity) {
    if (session.block_buffer == nullptr || session.block_capacity < capacity) {
        unsort_put_staged(session.pending, session.io);  // they live in the buffer
        std::free(session.block_buffer);
        // Zeroed first, so a failed malloc leaves null with capacity 0.
        session.block_capacity = 0;
        session.block_buffer = static_cast<uint8_t*>(std::malloc(capacity != 0 ? capacity : 1));
        if (session.block_buffer == nullptr) {
            return nullptr;
        }
        session.block_capacity = static_cast<uint32_t>(capacity);
    }
    return session.block_buffer;
}

void session_report_piece(stream_session& session, const char* format, uint32_t n) {
    if (settings_progress(session.settings)) {
        report(session.progress, format, static_cast<int>(n));
    }
}

void session_release(stream_session& session) {
    unsort_drop_pending(session.pending);  // its table goes with the work areas
    held_bytes_release(session.held_walk);
    session.held_walk_active = false;
    run_free_models(session.coder);
    sort_work_release(session.work);
    sort_work_release(session.second_table);
    std::free(session.block_buffer);
    // Nulled so that a later session_block_buffer allocates afresh.
    session.block_buffer = nullptr;
    session.block_capacity = 0;
}
