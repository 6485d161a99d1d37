#include "cli/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "cli/fail.h"
#include "cli/options.h"
#include "cli/output_file.h"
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
    struct stat input_status;
    bool input_known = false;
    if (names.input) {
        if (!std::freopen(names.input, "rb", stdin)) {
            cannot_open(names.input, errno);
        }
        // A folder opens for reading but cannot be read.
        input_known = fstat(fileno(stdin), &input_status) == 0;
        if (input_known && S_ISDIR(input_status.st_mode)) {
            cannot_open(names.input, EISDIR);
        }
    }
    if (names.output) {
        output_refuse_input(names.output, input_known ? &input_status : nullptr);
        output_open(names.output);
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
    output_commit();
    return 0;
}
