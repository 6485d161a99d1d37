#ifndef QELP_CLI_CLEANUP_SIGNALS_H
#define QELP_CLI_CLEANUP_SIGNALS_H

#include <cstddef>

// One file that must not outlive the process when a signal ends it: the
// temporary output file. SIGINT, SIGTERM, SIGHUP and SIGPIPE remove it and
// then end the process by the same signal with its default action, so the
// caller sees the usual status. Signals that were ignored when the program
// started stay ignored.
//
// The path lives in a fixed area that the handler reads; the handler only
// calls unlink and raise.

// The area the path is built in; cleanup_arm registers what it holds.
char* cleanup_path_area(size_t* capacity);

// Installs the handlers (once) and blocks the four signals, so that a file
// can be created and registered, renamed or removed without a signal
// landing between the two steps. Each call is undone by cleanup_unblock.
void cleanup_block();
void cleanup_unblock();

// From now on a signal removes the file whose path is in the area.
void cleanup_arm();

// The file is gone or has its final name: signals no longer touch it.
void cleanup_disarm();

#endif
