#include "cli/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "api/api_context.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "common/option_ranges.h"
#include "common/settings.h"
#include "qelp.h"

namespace {

// Compressed bytes on a terminal are garbage to the reader and may drive
// the terminal; typed compressed input does not exist. Both are slips, of
// which `qelp file` with nothing to catch its output is the common one.
int refuse_terminal(const qelp_settings& settings, const file_names& names) {
    const char* message = nullptr;
    if (settings.compress_mode != 0 && names.output == nullptr && isatty(STDOUT_FILENO) == 1) {
        message = "qelp: compressed data not written to a terminal\n";
    } else if (settings.compress_mode == 0 && names.input == nullptr && isatty(STDIN_FILENO) == 1) {
        message = "qelp: compressed data not read from a terminal\n";
    }
    if (message == nullptr) {
        return 0;
    }
    std::fputs(message, stderr);
    std::fflush(stderr);
    return 1;
}

int cannot_open(const char* name, int error) {
    std::fprintf(stderr, "qelp: %s: %s\n", name, std::strerror(error));
    std::fflush(stderr);
    return 1;
}

// A call cut short by a signal the run ignores is made again: an emulator
// may deliver even an ignored signal as an interruption.
bool interrupted(std::FILE* stream) {
    if (!std::ferror(stream) || errno != EINTR) {
        return false;
    }
    std::clearerr(stream);
    return true;
}

// A failing read must not pass for the end of the input: the compressor
// would otherwise end a truncated stream with success.
long read_standard_input(void*, void* data, size_t size) {
    size_t got = 0;
    do {
        errno = 0;
        got += std::fread(static_cast<char*>(data) + got, 1, size - got, stdin);
    } while (got < size && interrupted(stdin));
    if (std::ferror(stdin)) {
        return -1;
    }
    return static_cast<long>(got);
}

// Flushed at every write, so that a full device or a closed pipe is found
// at the block that meets it.
int write_standard_output(void*, const void* data, size_t size) {
    size_t put = 0;
    do {
        errno = 0;
        put += std::fwrite(static_cast<const char*>(data) + put, 1, size - put, stdout);
    } while (put < size && interrupted(stdout));
    if (put != size) {
        return 1;
    }
    for (;;) {
        errno = 0;
        if (std::fflush(stdout) == 0) {
            return 0;
        }
        if (!interrupted(stdout)) {
            return 1;
        }
    }
}

void print_progress(void*, const char* text) { std::fputs(text, stderr); }

// Standard input when it is a regular file: the decompressor may read it
// at offsets (from where the run starts) to list its blocks before
// decoding them on several threads. The reads leave the stream's own
// position alone.
struct input_at {
    int fd;
    off_t origin;
};

long read_input_at(void* user, uint64_t offset, uint8_t* data, size_t size) {
    const input_at& input = *static_cast<const input_at*>(user);
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(input.fd, data + done, size - done, input.origin + static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? -1 : static_cast<long>(done);
        }
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

bool input_positions(input_at* input, positioned_input* positions) {
    struct stat status;
    int fd = fileno(stdin);
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    off_t origin = lseek(fd, 0, SEEK_CUR);
    if (origin < 0 || origin >= status.st_size) {
        return false;
    }
    *input = input_at{fd, origin};
    *positions = positioned_input{read_input_at, input, static_cast<uint64_t>(status.st_size - origin)};
    return true;
}

qelp_options options_from(const qelp_settings& settings) {
    qelp_options options;
    qelp_options_init(&options);
    options.block_size = settings.block_size;
    options.order = settings.context_order;
    options.record_size = settings.record_mode & record_size_mask;
    options.incremental = (settings.record_mode & incremental_flag) != 0;
    options.threads = settings.threads;
    if (settings_progress(settings)) {
        options.message = print_progress;
    }
    return options;
}

}  // namespace

int qelp_main(int argc, char** argv) {
    qelp_settings settings = default_settings();
    file_names names = parse_arguments(argc, argv, &settings);
    if (refuse_terminal(settings, names) != 0) {
        return 1;
    }

    // The input is opened first, so that a missing input never truncates
    // an existing output file.
    struct stat input_status;
    bool input_known = false;
    if (names.input) {
        if (!std::freopen(names.input, "rb", stdin)) {
            return cannot_open(names.input, errno);
        }
        // A folder opens for reading but cannot be read.
        input_known = fstat(fileno(stdin), &input_status) == 0;
        if (input_known && S_ISDIR(input_status.st_mode)) {
            return cannot_open(names.input, EISDIR);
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

    qelp_context* context = qelp_context_new();
    if (context == nullptr) {
        std::fputs("memory allocation error\n", stderr);
        output_discard();
        return 1;
    }
    qelp_options options = options_from(settings);
    input_at input;
    positioned_input positions;
    if (settings.compress_mode == 0 && settings.threads != 1 && input_positions(&input, &positions)) {
        context->session.positioned = &positions;
    }
    int code = settings.compress_mode != 0
                   ? qelp_compress_stream(context, &options, read_standard_input, nullptr, write_standard_output, nullptr)
                   : qelp_decompress_stream(context, &options, read_standard_input, nullptr, write_standard_output,
                                            nullptr);
    if (code != QELP_OK) {
        std::fputs(qelp_context_message(context), stderr);
        std::fflush(stderr);
        qelp_context_free(context);
        // A failed run leaves no partial output file, whether it exits or
        // aborts.
        output_discard();
        if (code == QELP_ERROR_WORK_MEMORY || code == QELP_ERROR_INCONSISTENT) {
            std::abort();
        }
        return 1;
    }
    qelp_context_free(context);
    // Empty output still meets a last flush: a failing one is reported.
    if (std::fflush(stdout) != 0) {
        std::fputs("Error writing output\n", stderr);
        output_discard();
        return 1;
    }
    output_commit();
    return 0;
}
