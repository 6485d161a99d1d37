/*
 * Turns the short counts of CIO into errors, so callers have one result to check, and classifies
 * names before they are opened.
 */
#include "io/file_utils.h"

#include <cstring>
#include <sys/stat.h>

#include "io/error_codes.h"

int32_t ReadExactly(CIO* file, void* buffer, uint32_t count) {
    if (file == nullptr) {
        return ERROR_IO_READ;
    }
    uint32_t bytes_read = 0;
    const int32_t result = file->Read(buffer, count, &bytes_read);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    // Read reports end of file as success with a short count: 10 bytes of 16 asked for become 1000
    // here, with no second attempt for the rest.
    return bytes_read < count ? ERROR_IO_READ : ERROR_SUCCESS;
}

int32_t WriteExactly(CIO* file, const void* buffer, uint32_t count) {
    if (file == nullptr) {
        return ERROR_IO_WRITE;
    }
    uint32_t bytes_written = 0;
    const int32_t result = file->Write(buffer, count, &bytes_written);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    return bytes_written < count ? ERROR_IO_WRITE : ERROR_SUCCESS;
}

bool FileExists(const char* name) {
    if (name == nullptr) {
        return false;
    }
    // Comes before the stat call, which would look for a file literally named "-".
    if (std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdin") == 0) {
        return true;
    }
    return IsRegularFile(name);
}

bool IsRegularFile(const char* name) {
    struct stat status;
    // The order matters: status is filled in only once stat has succeeded.
    return name != nullptr && stat(name, &status) == 0 && S_ISREG(status.st_mode);
}
