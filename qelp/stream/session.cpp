#include "stream/session.h"

#include <cstdlib>
#include <cstring>

#include "sort/unsort.h"

void session_init(stream_session& session, const qelp_settings& settings) {
    session.settings = settings;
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
}

void session_release(stream_session& session) {
    unsort_drop_pending(session.pending);  // its table goes with the work areas
    held_bytes_release(session.held_walk);
    session.held_walk_active = false;
    run_free_models(session.coder);
    sort_work_release(session.work);
    sort_work_release(session.second_table);
    std::free(session.block_buffer);
    session.block_buffer = nullptr;
    session.block_capacity = 0;
}
