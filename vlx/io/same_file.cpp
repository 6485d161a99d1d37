/*
 * Tells whether two names lead to one existing file by comparing what stat reports for each, so
 * that a caller can refuse an output that would overwrite its own input.
 */
#include "io/same_file.h"

#include <sys/stat.h>

#include <cstring>

namespace {

bool IsStandardStreamName(const char* name) {
    return std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdin") == 0 ||
           std::strcmp(name, "/dev/stdout") == 0;
}

}  // namespace

bool IsSameExistingFile(const char* input, const char* output) {
    if (input == nullptr || output == nullptr || IsStandardStreamName(input) ||
        IsStandardStreamName(output))
        return false;
    struct stat input_status;
    struct stat output_status;
    // Both numbers are compared because an inode number is unique only within its device.
    return stat(input, &input_status) == 0 && stat(output, &output_status) == 0 &&
           input_status.st_dev == output_status.st_dev &&
           input_status.st_ino == output_status.st_ino;
}
