/*
 * Turns the command line into a settings record and up to two file names, and answers requests for
 * help or the version. parse_arguments goes through the arguments once, left to right, and gives
 * option groups to parse_option_group, where read_option_value moves the shared cursor past a
 * letter's digits. Values go straight into the caller's record, so repeating an option replaces
 * its earlier value.
 */
#include "cli/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/build_info.h"
#include "common/settings.h"

static void print_usage(std::FILE* to) {
    std::fprintf(to, "qelp %d.%d %s\n", version_major, version_minor, QELP_MAKER_NOTICE);
    std::fprintf(to, "homepage: %s\n", QELP_HOMEPAGE);
    std::fputs("usage: qelp [options] [inputfile [outputfile]]\n"
               "option           meaning              default   range\n"
               "-d               decompress\n"
               "-b<blocksize>    blocksize in 100kB   -b17      1-41\n"
               "-o<order>        order of context     -o6       0, 3-255\n"
               "-r<recordsize>   recordsize           -r1       1-127\n"
               "-i               incremental          -i\n"
               "-v<level>        verbositylevel       -v0       0-255\n"
               "-j<threads>      threads, 0: all CPUs -j0       0-1024\n"
               "options may be combined into one, like -r3i\n",
               to);
    std::fflush(to);
}

void usage() {
    print_usage(stderr);
    std::exit(1);
}

// An answer that could not be written is a write error like any other.
[[noreturn]] static void end_after_answer() {
    // print_usage has already flushed and dropped the result, so a failure there is seen here
    // through the stream's error indicator, which stays set.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("Error writing output\n", stderr);
        std::exit(1);
    }
    std::exit(0);
}

// Asked for, the usage text is the answer rather than a complaint.
[[noreturn]] static void help() {
    print_usage(stdout);
    end_after_answer();
}

[[noreturn]] static void version() {
    // The reader takes every stream up to the program's own version.
    std::printf("qelp %d.%d\nwrites stream format %d.%d, reads stream formats up to %d.%d\n",
                version_major, version_minor, format_major, format_minor, version_major, version_minor);
    end_after_answer();
}

int32_t read_option_value(const char** cursor, int32_t minimum, int32_t maximum) {
    // Accumulate in 64 bits and stop growing once the value is certainly out
    // of range, so any number of digits is read without overflow.
    int64_t value = 0;
    const char* p = *cursor;
    while (*p >= '0' && *p <= '9') {
        // With a maximum of 255, the digits 2560 stop growing at 256, which still fails the range
        // check below.
        if (value <= maximum) {
            value = value * 10 + (*p - '0');
        }
        ++p;
    }
    *cursor = p;
    // No digits leave 0, so a bare -b or -r ends here because its minimum is 1, while a bare -o,
    // -j or -v is taken as 0.
    if (value < minimum || value > maximum) {
        usage();
    }
    return static_cast<int32_t>(value);
}

static void parse_option_group(const char* p, qelp_settings& settings) {
    while (*p != '\0') {
        char letter = *p++;
        switch (letter) {
            case 'b': {
                uint32_t tenths = static_cast<uint32_t>(read_option_value(&p, 1, 41));
                // Rounds up to a multiple of 32768 by adding 32767 and clearing the low 15 bits:
                // 17 gives 1700000, then 1732767, then 1703936, the default block size. The
                // largest value, 41, gives 4128768.
                settings.block_size = (tenths * 100000u + 32767u) & 0x7FFF8000u;
                break;
            }
            case 'd':
                settings.compress_mode = 0;
                break;
            case 'i':
                // Only bit 7 changes here and only bits 0-6 under 'r', so the two may come in
                // either order: -r3i and -ir3 both give 0x83.
                settings.record_mode |= 0x80;
                break;
            case 'o': {
                int32_t order = read_option_value(&p, 0, 255);
                // The range check lets 1 and 2 through, so the gap between 0 and 3 is closed here.
                if (order == 1 || order == 2) {
                    usage();
                }
                settings.context_order = static_cast<uint32_t>(order);
                break;
            }
            case 'r': {
                int32_t size = read_option_value(&p, 1, 127);
                settings.record_mode = static_cast<uint8_t>((settings.record_mode & 0x80) | size);
                break;
            }
            case 'j':
                settings.threads = static_cast<uint32_t>(read_option_value(&p, 0, static_cast<int32_t>(most_threads)));
                break;
            case 'v':
                settings.verbosity = static_cast<uint32_t>(read_option_value(&p, 0, 255));
                break;
            default:
                usage();
        }
    }
}

file_names parse_arguments(int argc, char** argv, qelp_settings* settings) {
    file_names names = {nullptr, nullptr};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // Both long words are matched before the test for '-', which would otherwise take their
        // second '-' for an unknown letter and end in usage.
        if (std::strcmp(argument, "--help") == 0) {
            help();
        } else if (std::strcmp(argument, "--version") == 0) {
            version();
        } else if (argument[0] == '-') {
            parse_option_group(argument + 1, *settings);
        } else if (!names.input) {
            names.input = argument;
        } else if (!names.output) {
            names.output = argument;
        } else {
            usage();
        }
    }
    return names;
}
