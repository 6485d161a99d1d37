/*
 * Replaces a standard input that is not a regular file with a seekable copy: read drains it into
 * an unnamed temporary file, and dup2 puts that file on descriptor 0. The copying works on
 * descriptors beneath stdio, so it must run before anything reads through stdin, whose buffered
 * bytes would be missing from the copy.
 */
#include "io/standard_input_spool.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "io/error_codes.h"
#include "io/unnamed_temporary_file.h"

namespace {

constexpr size_t COPY_BYTES = 1 << 16;

bool WriteAllBytes(int descriptor, const unsigned char* bytes, size_t count) {
    // write may take only part of the bytes, so the loop advances by what was taken until none
    // remain.
    while (count > 0) {
        const ssize_t put = write(descriptor, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool CopyToEnd(int from, int to) {
    std::vector<unsigned char> buffer(COPY_BYTES);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!WriteAllBytes(to, buffer.data(), static_cast<size_t>(got))) return false;
    }
}

}  // namespace

int32_t SpoolStandardInput() {
    struct stat status;
    if (fstat(STDIN_FILENO, &status) != 0 || S_ISREG(status.st_mode)) return ERROR_SUCCESS;
    const int copy = CreateUnnamedTemporaryFile();
    if (copy < 0) return ERROR_INVALID_INPUT_FILE;
    const bool complete = CopyToEnd(STDIN_FILENO, copy) && lseek(copy, 0, SEEK_SET) == 0 &&
                          dup2(copy, STDIN_FILENO) == STDIN_FILENO;
    // After a successful dup2, descriptor 0 keeps the nameless file alive; after a failure this
    // close releases it.
    close(copy);
    if (!complete) return ERROR_INVALID_INPUT_FILE;
    // Nothing has read through the stream yet; this only makes sure it
    // starts at the copy's first byte.
    clearerr(stdin);
    std::fseek(stdin, 0, SEEK_SET);
    return ERROR_SUCCESS;
}
