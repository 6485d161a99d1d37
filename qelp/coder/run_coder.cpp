/*
 * Brackets the coding of one block: the start call readies the range coder in the direction chosen
 * by the count's sign and builds the models, and the finish call closes the coder, collects any
 * model fault and frees them.
 */
#include "coder/run_coder.h"

#include "coder/range_coder.h"
#include "coder/run_state.h"

qelp_status start_block_coding(run_coder_state& st, int32_t initial_count, uint8_t* record_mode_ptr) {
    bool encoding = initial_count >= 0;
    bool ended = false;
    if (encoding) {
        rc_begin_encoding(st.coder, *record_mode_ptr, static_cast<uint32_t>(initial_count));
    } else {
        // Kept as an int because -1 narrows to 0xFF, which a real record byte could also be.
        int first = rc_begin_decoding(st.coder);
        *record_mode_ptr = static_cast<uint8_t>(first);
        if (first < 0) {
            // Nothing of the block is left: give the decoder a harmless
            // state (its old one may be another block's, or none) and let
            // the first run report the damage.
            ended = true;
            st.coder.low = 0;
            st.coder.range = rc_top;
            st.coder.held_byte = 0xFF;
            st.coder.input_overrun = -1;
        }
    }
    if (!run_setup(st, encoding)) {
        run_free_models(st);
        return encoding ? qelp_status::no_memory : qelp_status::no_memory_decoding;
    }
    // decode_run tests this flag before it touches the coder, so an ended input gives
    // run_length_damaged without a read.
    st.damaged = ended;
    return qelp_status::ok;
}

// Encoder and decoder must both drop this unit between runs one and two, or their window totals
// would differ.
void end_first_run(run_coder_state& st) { --st.window_total; }

qelp_status finish_block_coding(run_coder_state& st) {
    if (st.encoding) {
        rc_finish_encoding(st.coder);
    } else {
        rc_finish_decoding(st.coder);
    }
    qelp_status status = qelp_status::ok;
    const batch_model* models[] = {&st.position_model, &st.length_models[0], &st.length_models[1],
                                   &st.length_models[2], &st.length_models[3], &st.length_models[4]};
    for (const batch_model* model : models) {
        // The first faulty model in array order sets lost_total; later ones leave it alone.
        if (model->total_lost && status == qelp_status::ok) {
            status = qelp_status::model_total_lost;
            st.lost_total = model->lost_total;
        }
    }
    run_free_models(st);
    return status;
}

bool block_coding_damaged(run_coder_state& st) { return st.damaged; }
