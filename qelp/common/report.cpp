/*
 * Formats a message in a stack buffer and passes it on, skipping the formatting when nobody
 * listens.
 */
#include "common/report.h"

#include <cstdarg>
#include <cstdio>

void report(const report_sink& sink, const char* format, ...) {
    if (sink.write == nullptr) {
        return;
    }
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    sink.write(sink.user, text);
}
