#ifndef QELP_COMMON_REPORT_H
#define QELP_COMMON_REPORT_H

// Where the progress messages of a run go. The core formats them and hands
// each piece to `write`; a sink without one drops them, so only the caller
// that asks for messages decides where they appear.
struct report_sink {
    void (*write)(void* user, const char* text);
    void* user;
};

// printf-style; nothing happens when the sink has no writer. A piece is cut
// at 255 bytes (the messages are short).
void report(const report_sink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
