/*
 * Creates a scratch file with mkstemp, unlinks it while signals are blocked, and returns only the
 * descriptor, which the caller must close.
 */
#include "io/unnamed_temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

int CreateUnnamedTemporaryFile() {
    const char* folder = getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    const std::string pattern = std::string(folder) + "/vlx-spool-XXXXXX";
    // mkstemp writes the chosen name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    // No signal may end the process while the file still has its name.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int descriptor = mkstemp(name.data());
    if (descriptor >= 0) unlink(name.data());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    if (descriptor >= 0 && descriptor <= STDERR_FILENO) {
        const int high = fcntl(descriptor, F_DUPFD, STDERR_FILENO + 1);
        close(descriptor);
        // If no higher descriptor is available this is -1, so the caller sees an ordinary failure.
        descriptor = high;
    }
    return descriptor;
}
