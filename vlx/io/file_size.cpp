/*
 * Measures an input from its stat record, without opening it by name or reading from it.
 */
#include "io/file_size.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

int64_t MeasureRegularFileBytes(const char* name) {
    if (name == nullptr) return -1;
    struct stat status;
    const bool standard_input = std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdin") == 0;
    // fstat examines the descriptor itself, so a file redirected to standard input reports its
    // full size.
    const int result = standard_input ? fstat(STDIN_FILENO, &status) : stat(name, &status);
    if (result != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<int64_t>(status.st_size);
}
