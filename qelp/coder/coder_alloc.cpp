/*
 * Uses calloc, so tables start zeroed and failure gives null.
 */
#include "coder/coder_alloc.h"

#include <cstdlib>

uint16_t* coder_alloc_u16(size_t entries) {
    return static_cast<uint16_t*>(std::calloc(entries, sizeof(uint16_t)));
}
