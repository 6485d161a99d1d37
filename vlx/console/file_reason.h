#ifndef VLX_CONSOLE_FILE_REASON_H
#define VLX_CONSOLE_FILE_REASON_H

#include <cstdint>

// The second line of a file error, "vlx: NAME: REASON", under the line of
// the error table: which file it was and what the system says about it.
// Found out after the failure by asking the system again, without writing
// anything but a temporary file that is dropped at once. Each writes an
// empty string when there is nothing to add.

// For "Input File Not Found...": the name does not exist, cannot be looked
// up, or is no regular file.
void DescribeMissingInput(const char* name, char* text, int size);

// For an operation's `result`: 1002 (the input cannot be opened, or the
// copy of standard input cannot be made), 1003 and a decompression's -1
// (the output cannot be made); `mode` is the mode letter (c, d, v, n) and
// `output` null for verification.
void DescribeFileFailure(int32_t result, char mode, const char* input, const char* output,
                         char* text, int size);

#endif
