#ifndef VLX_OPERATIONS_FRAME_WORKERS_H
#define VLX_OPERATIONS_FRAME_WORKERS_H

#include <cstdint>
#include <memory>

#include "container/decompressor_interface.h"

// Blocks per request of the whole-file operations' decode loop.
constexpr int32_t BLOCKS_PER_REQUEST = 9216;

// `decompressor`, opened on `input`, with its frames decoded on up to
// `threads` workers when that can help: more than one thread, more than one
// frame, and an input that is a regular file each worker can open for
// itself (standard input too, once it is one). Otherwise `decompressor`
// itself.
std::unique_ptr<IORQDecompress> WithFrameWorkers(std::unique_ptr<IORQDecompress> decompressor,
                                                 const char* input, int32_t threads);

#endif
