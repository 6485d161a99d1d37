/*
 * Works on a local copy of the range coder's registers, passes it to the header's inline coder,
 * then stores it back so st.coder is current on return.
 */
#include "coder/run_length.h"

uint8_t encode_run_length(run_coder_state& st, batch_model* model, uint32_t length) {
    rc_encoder_regs e = rc_encoder_load(st.coder);
    uint8_t cls = encode_run_length(e, model, length);
    rc_encoder_store(st.coder, e);
    return cls;
}

uint8_t decode_run_length(run_coder_state& st, batch_model* model, uint32_t* length) {
    rc_decoder_regs d = rc_decoder_load(st.coder);
    uint8_t cls = decode_run_length(st, d, model, length);
    rc_decoder_store(st.coder, d);
    return cls;
}
