#ifndef VLX_OPERATIONS_DECOMPRESSOR_FACTORY_H
#define VLX_OPERATIONS_DECOMPRESSOR_FACTORY_H

#include <cstdint>

#include "container/decompressor_interface.h"
#include "io/cio.h"

class CORQInfo;

// True when the part of `name` from its last '.' is ".orl", in any case.
bool IsLinkFileName(const char* name);

// A decompressor for the compressed file `name`, owned by the caller, or
// null with `*error` set (5000 empty name, 1002 unreadable file, or the
// decompressor's own error). A link file name opens the image it names,
// limited to its block range and carrying the link file's own tag; an
// image that is not a regular file (a FIFO would block) gives 1002. Inputs
// are opened read-only.
IORQDecompress* CreateDecompressor(const char* name, int32_t* error);

// A decompressor over the open file object `file` (taken over in every
// case), or null with `*error` set as for a named file. Link files are
// named by a name, so these bytes must be a compressed file itself.
IORQDecompress* CreateDecompressorFromIO(CIO* file, int32_t* error);

// Builds the decompressor over `info`, which it takes over in every case.
// Null when `*error` is already set, when the file is older than version
// 3930 (error unchanged), or when the construction fails (its error, or -1).
IORQDecompress* CreateDecompressorCore(CORQInfo* info, int32_t start_block,
                                       int32_t finish_block, int32_t* error);

#endif
