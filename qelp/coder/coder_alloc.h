#ifndef QELP_CODER_CODER_ALLOC_H
#define QELP_CODER_CODER_ALLOC_H

#include <cstddef>
#include <cstdint>

// Zeroed table of `entries` 16-bit values for a per-block model. A failed
// allocation ends the process with the pipeline's message for the direction:
// "memory allocation error\n" when compressing, "memory allocation failure"
// when decompressing.
uint16_t* coder_alloc_u16(size_t entries, bool encoding);

#endif
