#ifndef VLX_OPERATIONS_PROGRESS_HELPER_H
#define VLX_OPERATIONS_PROGRESS_HELPER_H

#include <cstdint>

// Receives the progress in thousandths of a percent (at most 100,000).
using ProgressCallback = void (*)(int32_t);

// Kill flag values: run, pause (polled every 50 ms), anything else stops.
constexpr int32_t KILL_FLAG_CONTINUE = 0;
constexpr int32_t KILL_FLAG_PAUSE = -1;

// Progress and kill-flag handling shared by the whole-file operations. The
// percent output and the kill flag are the caller's plain integers; another
// thread may store into the kill flag while an operation runs.
class CVLXProgressHelper {
public:
    // Records the arguments (each may be null) and reports step 0.
    CVLXProgressHelper(int32_t total_steps, int32_t* percent_output, ProgressCallback callback,
                       int32_t* kill_flag);
    virtual ~CVLXProgressHelper() {}

    // `step` -1 advances by one, any other value becomes the current step.
    // The value (current - 0.5) / total x 100,000 (100,000 when total is 0,
    // never above it) goes to the percent output; the callback gets it when
    // forced or at least 1,000 above the last value it received.
    void UpdateProgress(int32_t step = -1, bool force = false);

    // 0 to go on, -1 to stop; sleeps while the flag reads pause.
    int32_t CheckKillFlag();

private:
    ProgressCallback callback_;
    int32_t* percent_output_;
    int32_t total_steps_;
    int32_t current_step_ = 0;
    int32_t last_reported_ = 0;
    int32_t* kill_flag_;
};

#endif
