#ifndef QELP_CLI_OPTIONS_H
#define QELP_CLI_OPTIONS_H

#include <cstdint>

#include "common/settings.h"

// The command line: options -d -b -o -r -i -v -j, mixed freely with up to two
// file names; letters may share one argument (-r3i, -b5o0). Every error
// prints the usage text and exits with status 1 before anything is opened.
// "--help" prints the usage text on standard output and "--version" the
// program's and the stream format's versions; both exit with status 0 where
// they stand, before anything is opened.

struct file_names {
    const char* input;   // nullptr: standard input
    const char* output;  // nullptr: standard output
    int count;           // names given, "-" included (0 ... 2)
};

// Scans argv[1 .. argc-1] into *settings (which holds the values to start
// from) and returns the file names. A lone "-" names standard input as the
// first name and standard output as the second. A letter that is no option
// is named on standard error ("qelp: unknown option -k") before the usage
// text.
file_names parse_arguments(int argc, char** argv, qelp_settings* settings);

// `cursor` points just behind an option letter. Reads the decimal digits
// there (none reads as 0), advances the cursor past them and returns the
// value; a value outside minimum..maximum (however many digits it has)
// calls usage().
int32_t read_option_value(const char** cursor, int32_t minimum, int32_t maximum);

// Prints the usage text to standard error and exits with status 1.
[[noreturn]] void usage();

#endif
