/*
 * Ends the process after a fatal error: it runs the pending finisher, flushes buffered output,
 * prints the message, discards the partial output file and calls the handler, then exits or
 * aborts.
 */
#include "cli/fail.h"

#include <cstdio>
#include <cstdlib>

#include "cli/output_file.h"
#include "stream/byte_io.h"

static fail_handler current_handler = nullptr;

static fail_finisher current_finisher = nullptr;

void fail_set_handler(fail_handler handler) { current_handler = handler; }

void fail_set_finisher(fail_finisher finisher) { current_finisher = finisher; }

static void finish_pending_output() {
    fail_finisher finisher = current_finisher;
    // Cleared before the call, so a finisher that itself fails is not entered again.
    current_finisher = nullptr;
    if (finisher != nullptr) {
        finisher();
    }
}

[[noreturn]] static void end_process(int status) {
    // A failed run leaves no partial output file, whether it exits or aborts.
    output_discard();
    if (current_handler) {
        // If the handler returns, the process still ends below.
        current_handler(status);
    }
    if (status < 0) {
        std::abort();
    }
    std::exit(status);
}

void fail(const char* message) {
    finish_pending_output();
    io_flush_output();
    std::fputs(message, stderr);
    std::fflush(stderr);
    end_process(1);
}

void* allocate_or_fail(size_t bytes, const char* message) {
    void* area = std::malloc(bytes);
    if (area == nullptr) {
        fail(message);
    }
    return area;
}

void fail_error(unsigned code) {
    finish_pending_output();
    io_flush_output();
    std::fprintf(stderr, "Error #%x\n", code);
    std::fflush(stderr);
    // The negative status selects abort instead of exit.
    end_process(-1);
}
