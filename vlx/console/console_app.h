#ifndef VLX_CONSOLE_CONSOLE_APP_H
#define VLX_CONSOLE_CONSOLE_APP_H

#include <cstdint>
#include <cstdio>

// Who the banner credits; a setting of this build.
extern const char* const VLX_AUTHOR_CREDIT;

// "fast", "normal", "high", "extra high", "insane", "braindead" for the
// levels 1000 ... 6000; null for anything else.
const char* GetLevelName(int32_t level);

// The level written from the third character of a -c or -n mode: a decimal
// number (leading blanks and a sign allowed, stopping at the first
// non-digit) that must be 1000 ... 6000 in steps of 1000; -1 otherwise.
int32_t ParseLevel(const char* mode);

// The thread count of a "-j" option: "-j" (or "-J") and decimal digits
// only, 0 ... 1024; -1 for anything else.
int32_t ParseThreads(const char* option);

// The usage text, line by line.
void PrintUsage(FILE* stream);

// The program's version and the file formats it writes and reads.
void PrintVersion(FILE* stream);

// Writes the progress line for `value` thousandths of a percent after
// `elapsed_seconds` into `buffer` (at least 128 bytes).
void FormatProgressLine(char* buffer, size_t size, int32_t value, double elapsed_seconds);

// The whole program: checks the arguments, runs one operation, reports on
// standard error (the banner, announcements, progress and success only
// when standard output is a terminal) and returns the result: the
// operation's code, or -1 for a usage error or a missing input. A lone
// --help or --version prints the usage or the version on standard output
// and returns 0. A last argument after the mode that starts with "-j" is
// the thread count (0, one per processor, when absent); an invalid one
// gets the usage text.
int32_t RunConsole(int argc, char** argv);

#endif
