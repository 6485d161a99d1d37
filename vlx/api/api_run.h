#ifndef VLX_API_API_RUN_H
#define VLX_API_API_RUN_H

#include <atomic>
#include <cstdint>

#include <vlx.h>

struct vlx_kill_flag {
    std::atomic<int32_t> value{VLX_KILL_RUN};
};

// Bridges one library call to a whole-file operation. The operations take a
// progress callback without a user pointer and read their kill flag as a
// plain integer on their own thread; this object lends them both. The
// callback it hands out finds the running bridge through a per-thread
// pointer, passes the report on with the caller's user pointer, and then
// copies the caller's atomic flag into the plain one. A pause is waited out
// here, so the operation itself only ever sees "run" or "stop" and never
// reads memory that another thread writes.
class CApiRun {
public:
    CApiRun(vlx_progress_callback callback, void* user, vlx_kill_flag* kill);
    ~CApiRun();

    CApiRun(const CApiRun&) = delete;
    CApiRun& operator=(const CApiRun&) = delete;

    // The operation's progress callback.
    static void Report(int32_t value);

    // Called with the operation's result: after a success the caller's
    // callback has seen 100000 last (a work whose last step stopped short
    // of it gets one report more).
    void Complete(int32_t result);

    int32_t* Percent() { return &percent_; }
    int32_t* KillFlag() { return &kill_value_; }

private:
    // Waits while the caller's flag reads pause, then copies it.
    void PollKillFlag();

    vlx_progress_callback callback_;
    void* user_;
    vlx_kill_flag* kill_;
    int32_t percent_ = 0;
    int32_t kill_value_ = VLX_KILL_RUN;
    int32_t last_reported_ = -1;
    // A callback may itself run an operation; the outer bridge comes back
    // when the inner one ends.
    CApiRun* outer_;
};

#endif
