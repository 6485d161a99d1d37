#include "operations/progress_helper.h"

#include <ctime>

CVLXProgressHelper::CVLXProgressHelper(int32_t total_steps, int32_t* percent_output,
                                       ProgressCallback callback, int32_t* kill_flag)
    : callback_(callback),
      percent_output_(percent_output),
      total_steps_(total_steps),
      kill_flag_(kill_flag) {
    UpdateProgress(0, false);
}

void CVLXProgressHelper::UpdateProgress(int32_t step, bool force) {
    current_step_ = step == -1 ? current_step_ + 1 : step;
    // Single precision on purpose: the fraction and the product are floats,
    // so 0.95f x 100000 rounds to 95000 (a double product would give 94999).
    float fraction = total_steps_ == 0
                         ? 1.0f
                         : static_cast<float>((current_step_ - 0.5) / total_steps_);
    if (fraction > 1.0f) fraction = 1.0f;
    const float scaled = fraction * 100000.0f;
    const int32_t value = static_cast<int32_t>(scaled);
    if (percent_output_) *percent_output_ = value;
    if (callback_ && (force || value - last_reported_ >= 1000)) {
        callback_(value);
        last_reported_ = value;
    }
}

int32_t CVLXProgressHelper::CheckKillFlag() {
    if (kill_flag_ == nullptr) return 0;
    // Another thread may store into the flag; read it afresh every time.
    const volatile int32_t* flag = kill_flag_;
    while (*flag == KILL_FLAG_PAUSE) {
        const timespec pause = {0, 50000000};
        nanosleep(&pause, nullptr);
    }
    return *flag != KILL_FLAG_CONTINUE ? -1 : 0;
}
