#include "coder/coder_alloc.h"

#include <cstdlib>

#include "cli/fail.h"

uint16_t* coder_alloc_u16(size_t entries, bool encoding) {
    void* table = std::calloc(entries, sizeof(uint16_t));
    if (table == nullptr) {
        fail(encoding ? "memory allocation error\n" : "memory allocation failure");
    }
    return static_cast<uint16_t*>(table);
}
