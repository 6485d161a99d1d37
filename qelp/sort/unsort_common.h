#ifndef QELP_SORT_UNSORT_COMMON_H
#define QELP_SORT_UNSORT_COMMON_H

#include <cstdint>

// Shared by the two inverses.

// Bucket starts of the transformed block (n bytes) into starts[0 .. 255],
// with starts[256] = n, counted from the block itself. When `counts` is not
// null they must equal the block's own counts, or the process ends with
// "Error #6601": every later table index relies on them.
void unsort_bucket_starts(const uint8_t* block, uint32_t n, const uint32_t* counts, uint32_t* starts);

#endif
