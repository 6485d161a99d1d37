#ifndef QELP_STREAM_BLOCK_SCAN_H
#define QELP_STREAM_BLOCK_SCAN_H

#include <cstdint>
#include <deque>

#include "stream/input_window.h"

// Guesses where the blocks of a stream begin, ahead of its decoder. A
// block header is 'B' 'H' n:24 0 type, with type 0 or 1 and n at most
// 4128768 (the most the compressor writes); a compressed block goes on
// with an index below n and an order of 0 or 3 to 255. Every block ends
// with the low 24 bits of its own length, so a header is taken for a
// boundary only when the three bytes before it lead back to another
// header (or it stands at the start of the input or right behind a stream
// header). A stream header ('Q' 'P' 0x0A 0x04, a major version other than
// 0, a minor version) is a boundary on the same terms, and so is the end
// of the input (not a failed read).
//
// Compressed bodies hold such patterns by chance, and damaged streams may
// hold whole false headers: a boundary is a guess, which only the decoder
// can prove.

constexpr uint32_t largest_written_block = 4128768;

enum class boundary_kind : uint8_t { stored, compressed, stream_header, end };

struct boundary {
    uint64_t offset;
    boundary_kind kind;
    bool taken;  // a decoding job was made for it (or it cannot have one)
};

struct block_scanner {
    uint64_t scanned;      // the next offset to examine
    uint64_t origin;       // where the input starts
    uint64_t header_end;   // just behind the last stream header taken
    bool finished;         // the whole input is examined
    std::deque<uint64_t> headers;   // offsets of every block header seen, ascending
    std::deque<boundary> found;     // the boundaries, ascending
};

void scanner_init(block_scanner& scanner, uint64_t origin);

// Examines the window's bytes from `scanned` on, until `most_found`
// boundaries are known. A pattern that the window does not hold whole
// waits for more input, unless the input ends there. Returns false when
// the scanner runs short of memory (it then stops guessing: finished is
// set without an end boundary).
bool scanner_advance(block_scanner& scanner, const input_window& window, size_t most_found);

// Forgets the boundaries and headers before `offset`, in time linear in
// what it forgets.
void scanner_forget_before(block_scanner& scanner, uint64_t offset);

// Forgets everything and stops: no more guesses for this run.
void scanner_stop(block_scanner& scanner);

#endif
