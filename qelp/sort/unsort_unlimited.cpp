#include <cstdlib>

#include "sort/sort_work.h"
#include "sort/unsort.h"
#include "sort/unsort_chains.h"
#include "sort/unsort_common.h"
#include "common/byte_io.h"

// Every key is distinct, so row r's successor is simply the next unused row
// of bucket T[r], taken in row order, except that the index row (the whole
// block) comes first in its bucket: its successor is the one-byte prefix
// B[0], the smallest key there.
//
// The walk is a chain of dependent reads scattered over the table, so its
// time is that of the cache misses. Rows of blocks below 2^24 bytes (every
// block a stream can hold) fit in 24 bits, which leaves the top byte of an
// entry for the row's own byte: one miss per step instead of two.

namespace {

constexpr uint32_t packed_limit = 1u << 24;
constexpr uint32_t row_mask = packed_limit - 1;

// Counts that disagree with the block leave some counter short of its
// bucket's end; then the table (not yet used as an index) is refused.
template <bool packed>
bool build_successors(const uint8_t* block, uint32_t n, uint32_t index, const uint32_t* starts,
                      uint32_t* successors) {
    uint32_t next[256];
    for (uint32_t c = 0; c < 256; ++c) {
        next[c] = starts[c];
    }
    auto entry = [&](uint32_t r) {
        uint32_t x = block[r];
        uint32_t row = next[x]++;
        successors[r] = packed ? (row | (x << 24)) : row;
    };
    entry(index);
    for (uint32_t r = 0; r < index; ++r) {
        entry(r);
    }
    for (uint32_t r = index + 1; r < n; ++r) {
        entry(r);
    }
    for (uint32_t c = 0; c < 256; ++c) {
        if (next[c] != starts[c + 1]) {
            return false;
        }
    }
    return true;
}

// Each walk takes `count` steps from row j into `out` and returns the row it
// stops at, so that the output can be filled a buffer's room at a time.
uint32_t walk_packed(uint8_t* out, uint32_t count, uint32_t j, const uint32_t* successors) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = successors[j];
        out[i] = static_cast<uint8_t>(entry >> 24);
        j = entry & row_mask;
    }
    return j;
}

uint32_t walk_plain(const uint8_t* block, uint8_t* out, uint32_t count, uint32_t j, const uint32_t* successors) {
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = block[j];
        j = successors[j];
    }
    return j;
}

// The walk from the index row, into `destination` or to the output; checks
// that it closes on the index row.
template <typename Walk>
qelp_status walk_all(uint8_t* destination, byte_io* output, uint32_t n, uint32_t index, Walk walk) {
    if (destination != nullptr) {
        return walk(destination, n, index) == index ? qelp_status::ok : qelp_status::inconsistent_block;
    }
    uint32_t j = index;
    for (uint32_t done = 0; done < n;) {
        size_t room = 0;
        uint8_t* out = io_output_room(*output, &room);
        if (output->failure == qelp_status::write_failed) {
            return qelp_status::write_failed;
        }
        uint32_t step = n - done < room ? n - done : static_cast<uint32_t>(room);
        j = walk(out, step, j);
        io_commit_output(*output, step);
        done += step;
    }
    return j == index ? qelp_status::ok : qelp_status::inconsistent_block;
}

// Below this the chains' setup and copy cost more than the misses they
// overlap: a table this small stays in the cache.
constexpr uint32_t chains_from = 65536;

}  // namespace

qelp_status unsort_block_unlimited(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                                   const uint32_t* counts, sort_work_areas& work, byte_io* out) {
    return unsort_block_unlimited_walked(block, destination, n, index, counts, work, out,
                                         unsort_walk_choice::automatic);
}

qelp_status unsort_block_unlimited_walked(const uint8_t* block, uint8_t* destination, uint32_t n, uint32_t index,
                                          const uint32_t* counts, sort_work_areas& work, byte_io* out,
                                          unsort_walk_choice choice) {
    if (n == 0) {
        return qelp_status::ok;
    }
    if (index >= n) {
        return qelp_status::inconsistent_block;
    }
    // Supplied counts are checked by the table build, which reads every
    // row anyway.
    uint32_t starts[257];
    if (!unsort_starts(block, n, counts, starts)) {
        return qelp_status::inconsistent_block;
    }

    // The table is the limited-order inverse's, kept between blocks: a
    // fresh one for every block would be faulted in page by page, and
    // might not get the large pages the walk relies on.
    uint32_t* successors = unsort_prepare_areas(work, n);
    if (successors == nullptr) {
        return qelp_status::work_memory;
    }
    if (n <= packed_limit) {
        if (!build_successors<true>(block, n, index, starts, successors)) {
            return qelp_status::inconsistent_block;
        }
        bool chains = n < unsort_chains_row_limit &&
                      (choice == unsort_walk_choice::chains ||
                       (choice == unsort_walk_choice::automatic && n >= chains_from));
        if (chains) {
            return unsort_walk_chains(successors, n, index, work, destination, out);
        }
        return walk_all(destination, out, n, index, [successors](uint8_t* at, uint32_t count, uint32_t j) {
            return walk_packed(at, count, j, successors);
        });
    }
    if (!build_successors<false>(block, n, index, starts, successors)) {
        return qelp_status::inconsistent_block;
    }
    return walk_all(destination, out, n, index, [block, successors](uint8_t* at, uint32_t count, uint32_t j) {
        return walk_plain(block, at, count, j, successors);
    });
}
