#include "cli/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/build_info.h"
#include "common/option_ranges.h"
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

// The option is named first, so that a slip in a long command line is
// found without reading the usage text against it.
[[noreturn]] static void unknown_option(const char* name, size_t length) {
    std::fprintf(stderr, "qelp: unknown option -%.*s\n", static_cast<int>(length), name);
    usage();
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

static int32_t read_range(const char** cursor, option_range range) {
    return read_option_value(cursor, range.minimum, range.maximum);
}

static void parse_option_group(const char* p, qelp_settings& settings) {
    if (*p == '-') {
        unknown_option(p, std::strlen(p));  // a long option other than --help and --version
    }
    while (*p != '\0') {
        char letter = *p++;
        switch (letter) {
            case 'b':
                settings.block_size = block_size_for_tenths(static_cast<uint32_t>(read_range(&p, block_tenths_range)));
                break;
            case 'd':
                settings.compress_mode = 0;
                break;
            case 'i':
                settings.record_mode |= incremental_flag;
                break;
            case 'o': {
                int32_t order = read_range(&p, order_range);
                if (!order_valid(static_cast<uint32_t>(order))) {
                    usage();
                }
                settings.context_order = static_cast<uint32_t>(order);
                break;
            }
            case 'r': {
                int32_t size = read_range(&p, record_size_range);
                settings.record_mode = record_byte(static_cast<uint32_t>(size), (settings.record_mode & incremental_flag) != 0);
                break;
            }
            case 'j':
                settings.threads = static_cast<uint32_t>(read_range(&p, threads_range));
                break;
            case 'v':
                settings.verbosity = static_cast<uint32_t>(read_range(&p, verbosity_range));
                break;
            default:
                unknown_option(p - 1, 1);
        }
    }
}

file_names parse_arguments(int argc, char** argv, qelp_settings* settings) {
    file_names names = {nullptr, nullptr, 0};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0) {
            help();
        } else if (std::strcmp(argument, "--version") == 0) {
            version();
        } else if (argument[0] == '-' && argument[1] != '\0') {
            parse_option_group(argument + 1, *settings);
        } else if (names.count == 2) {
            usage();
        } else {
            // "-" takes its place among the names but stands for the
            // standard stream there.
            const char* name = argument[0] == '-' ? nullptr : argument;
            (names.count == 0 ? names.input : names.output) = name;
            ++names.count;
        }
    }
    return names;
}
