#ifndef QELP_CODER_RUN_CODER_H
#define QELP_CODER_RUN_CODER_H

#include <cstdint>

#include "common/status.h"
#include "sort/unsort_walk.h"

struct run_coder_state;  // coder/run_state.h

// Block symbol coder: codes a sorted block as its sequence of maximal runs
// (byte value, length) through the range coder. Every block is coded
// independently; the models live from start_block_coding to
// finish_block_coding.
//
// Encoding a block of n bytes whose record byte has been set and whose
// first 11 bytes (block header, type, index, order) are written:
//
//   start_block_coding(st, 11, &record_mode);   // record_mode is written first
//   encode_run(st, first_byte, first_length);
//   end_first_run(st);
//   for each further maximal run: encode_run(st, byte, length);
//   finish_block_coding(st);                  // last 3 bytes: the block size
//
// Decoding a block of n bytes (the bytes before the coder already read):
//
//   start_block_coding(st, -1, &record_mode);   // reads the record byte
//   decode_run(st, &c, &length);  check length <= n, store it
//   end_first_run(st);
//   while fewer than n bytes stored:
//       decode_run(st, &c, &length);  check length <= bytes still missing
//   finish_block_coding(st);                  // reads the rest of the block
//
// Damaged input never makes the decoder leave its tables or loop: when it
// finds the input corrupt it returns run_length_damaged, which exceeds any
// block, so the caller's length check rejects the block ("input file
// corrupt"). The decoder finds a block corrupt when a coded value lies
// beyond its total, a list position lies beyond the list, the input ended
// before the block's first coder byte, or the coder had to read past the end
// of the input (a complete block never does).

// Length reported by decode_run for a corrupt block; above every block size,
// and positive both as int32_t and as uint32_t.
constexpr uint32_t run_length_damaged = 0x7FFFFFFF;

// Longest codable run (exclusive).
constexpr uint32_t run_length_limit = 1u << 22;

// initial_count >= 0: starts encoding; *record_mode_ptr becomes the first
// coded byte and initial_count is the number of block bytes written so far.
// initial_count < 0: starts decoding; *record_mode_ptr receives the first
// coded byte, or 0xFF when the input has already ended (the block is then
// reported corrupt by the first decode_run).
// Then builds the block's models; an allocation failure returns
// no_memory or no_memory_decoding, with no tables held.
qelp_status start_block_coding(run_coder_state& st, int32_t initial_count, uint8_t* record_mode_ptr);

// Codes one run of `length` (1 <= length < 2^22) bytes of value c. The byte
// must differ from the previous run's (runs are maximal).
void encode_run(run_coder_state& st, uint8_t c, uint32_t length);

// Decodes one run: *c and *length (>= 1; run_length_damaged once the block
// is known to be corrupt, from then on without reading further).
void decode_run(run_coder_state& st, uint8_t* c, uint32_t* length);

// Called once per block, right after the first run was coded or decoded.
void end_first_run(run_coder_state& st);

// The whole middle of a block in one call, with the coder kept in registers
// from run to run:
//
// Encoding: codes the maximal runs of block[0 .. n) in order, with
// end_first_run after the first. block[n] is overwritten (a sentinel).
void encode_block_runs(run_coder_state& st, uint8_t* block, uint32_t n);

// Decoding: decodes runs until n bytes are stored in block[0 .. n), adding
// each run's length to counts[byte], with end_first_run after the first.
// Returns false, leaving the block partly filled, when the block is corrupt:
// the decoder found it damaged or a run would pass the n bytes. Writes up to
// 16 bytes ahead of a short run inside block[0 .. n) only.
bool decode_block_runs(run_coder_state& st, uint8_t* block, uint32_t n, uint32_t counts[256]);

// The same, making `steps_per_run` steps (1 to 64) of the pending inverse
// walk `walk` (which must not read `block`) to the coder's output in every
// run, and counting the runs into *runs. Steps the output has no room for
// wait for the end of the run. A walk that meets damage is marked
// (walk->damaged) and no further steps are made; after a write failure of
// the output no further steps are made either. What the block's runs leave
// of the walk stays pending.
bool decode_block_runs_walking(run_coder_state& st, uint8_t* block, uint32_t n, uint32_t counts[256],
                               unsort_pending_walk* walk, uint32_t steps_per_run, uint32_t* runs);

// Ends the range coder (writing or reading the block's last bytes) and
// frees the models. Returns model_total_lost, with the count in
// st.lost_total, when a model's rebuild found its counts inconsistent (a
// fault of the coder, never of the data).
qelp_status finish_block_coding(run_coder_state& st);

// Decoding: true once the block has been found corrupt.
bool block_coding_damaged(run_coder_state& st);

#endif
