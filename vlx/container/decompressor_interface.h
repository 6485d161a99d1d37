#ifndef VLX_CONTAINER_DECOMPRESSOR_INTERFACE_H
#define VLX_CONTAINER_DECOMPRESSOR_INTERFACE_H

#include <cstdint>

#include "container/info_ids.h"

// What whole-file operations and the library see of a decompressor. The
// order of the virtual operations is fixed.
class IORQDecompress {
public:
    virtual ~IORQDecompress() {}
    // Decodes up to `blocks` blocks into `buffer` (blocks x block align
    // bytes); stores the count delivered when `delivered` is not null.
    // Returns 0, -1 when a frame failed, or an error code.
    virtual int32_t GetData(uint8_t* buffer, int32_t blocks, int32_t* delivered) = 0;
    // Moves to `block_offset` blocks from the start of the range.
    virtual int32_t Seek(int32_t block_offset) = 0;
    virtual InfoValue GetInfo(int32_t id, InfoValue param1 = 0, InfoValue param2 = 0) = 0;
};

#endif
