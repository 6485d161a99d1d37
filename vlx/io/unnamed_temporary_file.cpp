/*
 * Makes scratch files that have no name by creating one with mkstemp and unlinking it at once.
 * Both public functions walk the same folder list through CreateIn and stop at the first success,
 * so the failure text comes from a real attempt, not from a stored error.
 */
#include "io/unnamed_temporary_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const FALLBACK_FOLDER = "/tmp";

// The folders to try, in order: TMPDIR when it names one, then /tmp.
std::vector<std::string> TemporaryFolders() {
    std::vector<std::string> folders;
    const char* chosen = getenv("TMPDIR");
    if (chosen != nullptr && chosen[0] != '\0') folders.push_back(chosen);
    // A TMPDIR of exactly "/tmp" is not tried twice.
    if (folders.empty() || folders[0] != FALLBACK_FOLDER) folders.push_back(FALLBACK_FOLDER);
    return folders;
}

// One try in `folder`; -1 with errno set when it fails.
int CreateIn(const std::string& folder) {
    const std::string pattern = folder + "/vlx-spool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkstemp writes the chosen name over the X characters, so it needs a writable, NUL-ended
    // copy.
    name.push_back('\0');

    // No signal may end the process while the file still has its name.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int descriptor = mkstemp(name.data());
    // Saved at once, before later calls can change errno.
    const int error = errno;
    if (descriptor >= 0) unlink(name.data());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    if (descriptor >= 0 && descriptor <= STDERR_FILENO) {
        // F_DUPFD picks the lowest free descriptor from 3 up. The duplicate keeps the nameless
        // file alive when the low one is closed.
        const int high = fcntl(descriptor, F_DUPFD, STDERR_FILENO + 1);
        close(descriptor);
        descriptor = high;
    } else if (descriptor < 0) {
        errno = error;
    }
    return descriptor;
}

}  // namespace

int CreateUnnamedTemporaryFile() {
    for (const std::string& folder : TemporaryFolders()) {
        const int descriptor = CreateIn(folder);
        if (descriptor >= 0) return descriptor;
    }
    return -1;
}

void DescribeUnnamedTemporaryFailure(char* text, int size) {
    if (size <= 0) return;
    text[0] = '\0';
    std::string tried;
    int error = 0;
    for (const std::string& folder : TemporaryFolders()) {
        const int descriptor = CreateIn(folder);
        if (descriptor >= 0) {
            close(descriptor);
            return;
        }
        error = errno;
        // Two failures with TMPDIR=/x read "/x, then in /tmp", and error keeps only the last
        // reason.
        tried += (tried.empty() ? "" : ", then in ") + folder;
    }
    std::snprintf(text, static_cast<size_t>(size), "vlx: no temporary file could be made in %s: %s",
                  tried.c_str(), std::strerror(error));
}
