#ifndef FUZZ_QELP_HARNESS_H
#define FUZZ_QELP_HARNESS_H

// Lets a fuzz target run qelp's drivers many times in one process. qelp ends
// the process on every error; here the end is turned into an exception that
// the target catches, after the message has been printed exactly as the
// program prints it. Every input starts and ends with all process-wide state
// back at its initial values, so no input depends on the one before and the
// leak checker sees the failure paths release what they took.

#include <cstdint>
#include <vector>

#include "cli/fail.h"
#include "cli/settings.h"
#include "coder/range_coder.h"
#include "coder/run_state.h"
#include "sort/sort_work.h"
#include "stream/block_pipeline.h"
#include "stream/byte_io.h"
#include "stream/drivers.h"

namespace qelp_fuzz {

// Thrown instead of exit(status) / abort() (status -1).
struct process_end {
    int status;
};

[[noreturn]] inline void throw_process_end(int status) { throw process_end{status}; }

inline void reset_all() {
    fail_set_handler(throw_process_end);
    settings_reset();
    io_reset();
    coder_state_reset();
    run_state_reset();
    sort_work_reset();
    pipeline_release_buffers();
}

// Runs one driver over `input`, appending its output to `output`. Returns
// the status the program would end with (0 when the driver returned).
template <class Driver>
int run_driver(Driver driver, const uint8_t* input, size_t size, std::vector<uint8_t>* output) {
    int status = 0;
    io_set_input_memory(input, size);
    io_set_output_memory(output);
    try {
        driver();
        io_flush_output();
    } catch (const process_end& end) {
        status = end.status;
    }
    return status;
}

}  // namespace qelp_fuzz

#endif
