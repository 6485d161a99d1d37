#ifndef VLX_IO_FILE_SIZE_H
#define VLX_IO_FILE_SIZE_H

#include <cstdint>

// The size of the regular file behind an input name, in 64 bits, so that
// files past the 2 GiB the stream positions can express are still measured
// (and refused) instead of looking like a pipe. "-" and "/dev/stdin" stand
// for standard input. -1 when the name is not a regular file (a pipe, a
// terminal, a device) or cannot be examined.
int64_t MeasureRegularFileBytes(const char* name);

#endif
