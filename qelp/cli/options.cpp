#include "cli/options.h"

#include <cstdio>
#include <cstdlib>

#include "common/build_info.h"
#include "common/settings.h"

void usage() {
    std::fprintf(stderr, "qelp %d.%d %s\n", version_major, version_minor, QELP_MAKER_NOTICE);
    std::fprintf(stderr, "homepage: %s\n", QELP_HOMEPAGE);
    std::fputs("usage: qelp [options] [inputfile [outputfile]]\n"
               "option           meaning              default   range\n"
               "-d               decompress\n"
               "-b<blocksize>    blocksize in 100kB   -b17      1-41\n"
               "-o<order>        order of context     -o6       0, 3-255\n"
               "-r<recordsize>   recordsize           -r1       1-127\n"
               "-i               incremental          -i\n"
               "-v<level>        verbositylevel       -v0       0-255\n"
               "options may be combined into one, like -r3i\n",
               stderr);
    std::fflush(stderr);
    std::exit(1);
}

int32_t read_option_value(const char** cursor, int32_t minimum, int32_t maximum) {
    // Accumulate in 64 bits and stop growing once the value is certainly out
    // of range, so any number of digits is read without overflow.
    int64_t value = 0;
    const char* p = *cursor;
    while (*p >= '0' && *p <= '9') {
        if (value <= maximum) {
            value = value * 10 + (*p - '0');
        }
        ++p;
    }
    *cursor = p;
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
                settings.block_size = (tenths * 100000u + 32767u) & 0x7FFF8000u;
                break;
            }
            case 'd':
                settings.compress_mode = 0;
                break;
            case 'i':
                settings.record_mode |= 0x80;
                break;
            case 'o': {
                int32_t order = read_option_value(&p, 0, 255);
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
        if (argument[0] == '-') {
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
