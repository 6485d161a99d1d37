#include "coder/run_coder.h"

#include "coder/range_coder.h"
#include "coder/run_state.h"

void start_block_coding(int32_t initial_count, uint8_t* record_mode_ptr) {
    bool encoding = initial_count >= 0;
    bool ended = false;
    if (encoding) {
        rc_begin_encoding(*record_mode_ptr, static_cast<uint32_t>(initial_count));
    } else {
        int first = rc_begin_decoding();
        *record_mode_ptr = static_cast<uint8_t>(first);
        if (first < 0) {
            // Nothing of the block is left: give the decoder a harmless
            // state (its old one may be another block's, or none) and let
            // the first run report the damage.
            ended = true;
            coder.low = 0;
            coder.range = rc_top;
            coder.held_byte = 0xFF;
            coder.input_overrun = -1;
        }
    }
    run_setup(encoding);
    run_state.damaged = ended;
}

void end_first_run() { --run_state.window_total; }

void finish_block_coding() {
    if (run_state.encoding) {
        rc_finish_encoding();
    } else {
        rc_finish_decoding();
    }
    run_free_models();
}

bool block_coding_damaged() { return run_state.damaged; }
