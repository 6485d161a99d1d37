#ifndef QELP_CODER_CODER_ALLOC_H
#define QELP_CODER_CODER_ALLOC_H

#include <cstddef>
#include <cstdint>

// Zeroed table of `entries` 16-bit values for a per-block model, or null
// when memory runs out (the coder then reports the direction's message).
uint16_t* coder_alloc_u16(size_t entries);

#endif
