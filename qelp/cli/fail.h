#ifndef QELP_CLI_FAIL_H
#define QELP_CLI_FAIL_H

#include <cstddef>

// Every way qelp ends early goes through here, so the paths are easy to find
// and a fuzz build can intercept them.
//
// Both functions first flush what the output layer holds (output already
// produced for earlier blocks stays written to a stream), then print, remove
// the temporary file of a named output (cli/output_file.h) and end the
// process.

// Writes `message` verbatim to standard error and exits with status 1.
[[noreturn]] void fail(const char* message);

// Writes "Error #%x\n" to standard error and terminates abnormally (abort).
// Used for work-memory failures (0x6503) and inconsistent inverses (0x6601).
[[noreturn]] void fail_error(unsigned code);

// malloc(bytes), ending the process through fail(message) when it returns
// null. For the stream buffers, whose failure message depends on the
// direction.
void* allocate_or_fail(size_t bytes, const char* message);

// Error codes of the sorts and inverses.
constexpr unsigned error_alloc = 0x6503;
constexpr unsigned error_inconsistent = 0x6601;

// A fuzz or test harness may install a handler that is called instead of
// exit/abort, with the exit status (1) or -1 for an abnormal end. The message
// is still printed. The handler must not return (it longjmps or throws).
using fail_handler = void (*)(int status);
void fail_set_handler(fail_handler handler);

// Output that an early end must complete first, so that everything before
// the failing point comes out as if it had been produced in order: the
// decompressor leaves a block's last step pending while it reads the next
// block. Both functions call `finisher` (once; it is cleared before the
// call) before they flush and report. Null removes it.
using fail_finisher = void (*)();
void fail_set_finisher(fail_finisher finisher);

#endif
