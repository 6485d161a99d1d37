/*
 * Explains a failed file operation after the event by repeating cheap system checks on the names
 * involved and wording the first obstacle found. Both public functions empty the caller's buffer
 * first and fill it only when they find something, so an empty string means there is nothing to
 * add. The answer reflects the file system at the time of asking, which may have changed since the
 * failure.
 */
#include "console/file_reason.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "io/error_codes.h"
#include "io/same_file.h"
#include "io/unnamed_temporary_file.h"

namespace {

// snprintf cuts a long line to fit and still terminates it; callers have already made sure that
// size is positive.
void Name(char* text, int size, const char* name, const char* reason) {
    std::snprintf(text, static_cast<size_t>(size), "vlx: %s: %s", name, reason);
}

bool IsStandardName(const char* name) {
    return std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdin") == 0 ||
           std::strcmp(name, "/dev/stdout") == 0;
}

// A standard stream redirected to or from a regular file does not count, nor does a descriptor
// that fstat rejects.
bool IsStream(int descriptor) {
    struct stat status;
    return fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode);
}

// "a/b.wav" gives "a" and "b.wav" gives ".". "/b.wav" needs its own case, as cutting at the slash
// would leave an empty name.
std::string FolderOf(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) return ".";
    return slash == name ? "/" : std::string(name, slash);
}

// Why no file can be made or replaced at `name`; 0 when nothing stands in
// the way that the system can name.
int OutputError(const char* name) {
    struct stat status;
    if (stat(name, &status) == 0) {
        if (S_ISDIR(status.st_mode)) return EISDIR;
        // AT_EACCESS tests the effective user, as open does; the default would test the real one.
        if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return errno;
    } else if (errno != ENOENT) {
        return errno;
    }
    // Reached both for a missing name and for a writable existing one, since replacing a file also
    // needs its folder.
    const std::string folder = FolderOf(name);
    if (stat(folder.c_str(), &status) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    // Making an entry in a folder takes write and search permission together.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct statvfs space;
    // Either shortage stops a new file: no free inodes, or no free blocks for ordinary users. If
    // statvfs itself fails, the check is skipped.
    if (statvfs(folder.c_str(), &space) == 0 && (space.f_favail == 0 || space.f_bavail == 0))
        return ENOSPC;
    return 0;
}

}  // namespace

void DescribeMissingInput(const char* name, char* text, int size) {
    if (size <= 0) return;
    text[0] = '\0';
    struct stat status;
    if (stat(name, &status) != 0) {
        Name(text, size, name, std::strerror(errno));
    } else if (S_ISDIR(status.st_mode)) {
        Name(text, size, name, std::strerror(EISDIR));
    } else if (!S_ISREG(status.st_mode)) {
        Name(text, size, name, "not a regular file");
    }
}

void DescribeFileFailure(int32_t result, char mode, const char* input, const char* output,
                         char* text, int size) {
    if (size <= 0) return;
    text[0] = '\0';
    if (result == ERROR_INVALID_INPUT_FILE && input != nullptr) {
        // The reader of a compressed file seeks, so a pipe on standard
        // input is copied first; a WAV file is read as it comes.
        if (IsStandardName(input)) {
            if (mode != 'c' && IsStream(STDIN_FILENO)) DescribeUnnamedTemporaryFailure(text, size);
            return;
        }
        // Opened again only to obtain errno. If it opens this time, there is no reason to give and
        // the text stays empty.
        const int descriptor = open(input, O_RDONLY);
        if (descriptor < 0) {
            Name(text, size, input, std::strerror(errno));
            return;
        }
        close(descriptor);
        return;
    }
    const bool output_failed = result == ERROR_INVALID_OUTPUT_FILE ||
                               (result == ERROR_UNDEFINED && mode == 'd');
    if (!output_failed || output == nullptr || mode == 'v') return;
    // Comes before OutputError, which would find nothing wrong with a writable file that is also
    // the input.
    if (input != nullptr && IsSameExistingFile(input, output)) {
        Name(text, size, output, "the output is the input");
        return;
    }
    // A compressed file is completed by seeking back: on a stream it is
    // made in a temporary file first.
    const bool seeks = mode == 'c' || mode == 'n';
    if (std::strcmp(output, "-") == 0 || std::strcmp(output, "/dev/stdout") == 0) {
        if (seeks && IsStream(STDOUT_FILENO)) DescribeUnnamedTemporaryFailure(text, size);
        return;
    }
    // Standard output was dealt with above, so this is a real path whose folder can be examined.
    const int error = OutputError(output);
    if (error != 0) Name(text, size, output, std::strerror(error));
}
