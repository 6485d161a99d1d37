#include "cli/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "cli/fail.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "stream/byte_io.h"
#include "stream/drivers.h"

[[noreturn]] static void cannot_open(const char* name, int error) {
    char message[512];
    std::snprintf(message, sizeof message, "qelp: %s: %s\n", name, std::strerror(error));
    fail(message);
}

int qelp_main(int argc, char** argv) {
    file_names names = parse_arguments(argc, argv);

    // The input is opened first, so that a missing input never truncates
    // an existing output file.
    if (names.input) {
        if (!std::freopen(names.input, "rb", stdin)) {
            cannot_open(names.input, errno);
        }
        // A folder opens for reading but cannot be read.
        struct stat status;
        if (fstat(fileno(stdin), &status) == 0 && S_ISDIR(status.st_mode)) {
            cannot_open(names.input, EISDIR);
        }
    }
    if (names.output && !std::freopen(names.output, "wb", stdout)) {
        cannot_open(names.output, errno);
    }
    if (settings.verbosity != 0) {
        std::fprintf(stderr, "qelp Version %d.%d on %s to %s\n", version_major, version_minor,
                     names.input ? names.input : "stdin", names.output ? names.output : "stdout");
    }

    if (settings.compress_mode != 0) {
        compress_stream();
    } else {
        decompress_stream();
    }
    // A failed write or flush ends the process with "Error writing output".
    io_flush_output();
    return 0;
}
