#ifndef VLX_IO_FILE_UTILS_H
#define VLX_IO_FILE_UTILS_H

#include <cstdint>

#include "io/cio.h"

// Read exactly `count` bytes: Read's own error if it fails, 1000 when fewer
// bytes arrived, else 0.
int32_t ReadExactly(CIO* file, void* buffer, uint32_t count);

// Write exactly `count` bytes: Write's own error if it fails, 1001 when fewer
// bytes were written, else 0.
int32_t WriteExactly(CIO* file, const void* buffer, uint32_t count);

// True for "-" and "/dev/stdin" (without looking at standard input), else
// true exactly when `name` names an existing regular file.
bool FileExists(const char* name);

// True exactly when `name` names an existing regular file (links followed):
// a FIFO, a device or a folder would block or mislead a reader that seeks.
bool IsRegularFile(const char* name);

#endif
