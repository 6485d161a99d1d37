#ifndef VLX_IO_STANDARD_INPUT_SPOOL_H
#define VLX_IO_STANDARD_INPUT_SPOOL_H

#include <cstdint>

// A reader that must seek (the compressed format: seek table, tag, trailer)
// cannot work on a pipe. This copies standard input to its end into an
// unnamed temporary file and puts that file in its place as descriptor 0,
// so that "-" then names a seekable copy. Standard input that is already a
// regular file, or is closed, is left as it is. The copy goes when the
// process ends, however it ends.
// 0, or 1002 ("invalid input file") when standard input cannot be read to
// its end or the copy cannot be made.
int32_t SpoolStandardInput();

#endif
