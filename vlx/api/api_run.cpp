/*
 * Keeps the current CApiRun of each thread and implements the kill flag calls. Construction puts a
 * run in front of the thread's former one and destruction puts that one back, so nested runs must
 * end in reverse order, on the thread that created them.
 */
#include "api/api_run.h"

#include <ctime>

namespace {

thread_local CApiRun* t_running = nullptr;

constexpr long PAUSE_POLL_NANOSECONDS = 50000000;

}  // namespace

CApiRun::CApiRun(vlx_progress_callback callback, void* user, vlx_kill_flag* kill)
    : callback_(callback), user_(user), kill_(kill), outer_(t_running) {
    t_running = this;
    // A stop stored before the call ends the operation at its first check.
    PollKillFlag();
}

CApiRun::~CApiRun() { t_running = outer_; }

void CApiRun::Report(int32_t value) {
    CApiRun* run = t_running;
    if (run == nullptr) return;
    if (run->callback_) run->callback_(value, run->user_);
    run->last_reported_ = value;
    // Polled after the callback, so a stop set inside it takes effect with this same report.
    run->PollKillFlag();
}

void CApiRun::Complete(int32_t result) {
    // last_reported_ starts at -1, so an operation that never reported also gets its final 100000.
    if (result == VLX_OK && callback_ != nullptr && last_reported_ != 100000)
        callback_(100000, user_);
}

void CApiRun::PollKillFlag() {
    if (kill_ == nullptr) return;
    int32_t value = kill_->value.load(std::memory_order_acquire);
    while (value == VLX_KILL_PAUSE) {
        const timespec pause = {0, PAUSE_POLL_NANOSECONDS};
        nanosleep(&pause, nullptr);
        value = kill_->value.load(std::memory_order_acquire);
    }
    // Any value other than run or pause counts as stop.
    kill_value_ = value == VLX_KILL_RUN ? VLX_KILL_RUN : VLX_KILL_STOP;
}

extern "C" {

vlx_kill_flag* vlx_kill_flag_create(void) {
    try {
        return new vlx_kill_flag;
    } catch (...) {
        return nullptr;
    }
}

void vlx_kill_flag_destroy(vlx_kill_flag* flag) { delete flag; }

void vlx_kill_flag_set(vlx_kill_flag* flag, int32_t value) {
    if (flag) flag->value.store(value, std::memory_order_release);
}

int32_t vlx_kill_flag_get(const vlx_kill_flag* flag) {
    return flag ? flag->value.load(std::memory_order_acquire) : VLX_KILL_RUN;
}

}  // extern "C"
