#include <cstdlib>

#include "cli/fail.h"
#include "sort/sort_work.h"
#include "sort/unsort.h"
#include "sort/unsort_common.h"
#include "stream/byte_io.h"

// Every key is distinct, so row r's successor is simply the next unused row
// of bucket T[r], taken in row order, except that the index row (the whole
// block) comes first in its bucket: its successor is the one-byte prefix
// B[0], the smallest key there.

namespace {

template <bool to_memory>
uint32_t walk(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
              const uint32_t* successors) {
    uint32_t j = index;
    for (uint32_t i = 0; i < n; ++i) {
        if (to_memory) {
            destination[i] = block[j];
        } else {
            io_put_byte(block[j]);
        }
        j = successors[j];
    }
    return j;
}

}  // namespace

void unsort_block_unlimited(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                            const uint32_t* counts) {
    if (n == 0) {
        return;
    }
    if (index >= n) {
        fail_error(error_inconsistent);
    }
    uint32_t next[257];
    unsort_bucket_starts(block, n, counts, next);

    // With counts that match T every entry stays below n.
    uint32_t* successors = static_cast<uint32_t*>(sort_allocate(size_t(n) * sizeof(uint32_t)));
    successors[index] = next[block[index]]++;
    for (uint32_t r = 0; r < n; ++r) {
        if (r != index) {
            successors[r] = next[block[r]]++;
        }
    }
    uint32_t end = destination != nullptr ? walk<true>(block, destination, n, index, successors)
                                          : walk<false>(block, nullptr, n, index, successors);
    std::free(successors);
    if (end != index) {
        fail_error(error_inconsistent);
    }
}
