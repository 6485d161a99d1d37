// The push compressor and decompressor: each is a stream_pump with the
// state of the caller's stream around it (see qelp.h for what the calls
// promise).
#include "qelp.h"

#include <atomic>
#include <new>

#include "api/api_context.h"
#include "api/stream_pump.h"

// `failure` keeps the first error of a run and `complete` marks a finished stream; push_call looks
// at both before it touches the pump. `in_call` is set while a push is working on the object.
struct qelp_compressor {
    qelp_compressor(const qelp_options& options) : pump(options, true) {}
    stream_pump pump;
    std::atomic<bool> in_call{false};
    int failure = QELP_OK;
    bool complete = false;
};

struct qelp_decompressor {
    qelp_decompressor(const qelp_options& options) : pump(options, false) {}
    stream_pump pump;
    std::atomic<bool> in_call{false};
    int failure = QELP_OK;
    bool complete = false;
};

namespace {

// Positions may equal sizes but not pass them, which keeps the subtractions in pump_buffers from
// wrapping. A null buffer is accepted if nothing is left in it.
bool buffers_valid(const qelp_in_buffer* in, const qelp_out_buffer* out) {
    if (in == nullptr || out == nullptr || in->pos > in->size || out->pos > out->size) {
        return false;
    }
    return (in->src != nullptr || in->pos == in->size) && (out->dst != nullptr || out->pos == out->size);
}

// Claims a flag inside the object for one scope. It holds a reference, so the object must not be
// freed while a push is running.
class object_claim {
public:
    explicit object_claim(std::atomic<bool>& flag) : flag_(flag) {
        bool expected = false;
        taken_ = flag_.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    ~object_claim() {
        if (taken_) flag_.store(false, std::memory_order_release);
    }
    object_claim(const object_claim&) = delete;
    object_claim& operator=(const object_claim&) = delete;
    bool taken() const { return taken_; }

private:
    std::atomic<bool>& flag_;
    bool taken_;
};

// One pump call over what is left of the caller's buffers, advancing both.
void pump_buffers(stream_pump& pump, qelp_in_buffer* in, qelp_out_buffer* out, bool finish) {
    size_t taken = 0;
    size_t given = 0;
    const uint8_t* src = static_cast<const uint8_t*>(in->src);
    uint8_t* dst = static_cast<uint8_t*>(out->dst);
    // The offset is added only to a real pointer, as buffers_valid lets null ones through.
    pump.pump(src != nullptr ? src + in->pos : nullptr, in->size - in->pos, dst != nullptr ? dst + out->pos : nullptr,
              out->size - out->pos, finish, &taken, &given);
    in->pos += taken;
    out->pos += given;
}

// `check` is set for compressors only, so a decompressor is made without a range check on its
// options. A pump that reports itself unusable counts as a memory failure, and `error` is written
// on success as well.
template <typename Object>
Object* new_object(const qelp_options* options, bool check, int* error) {
    int code = QELP_OK;
    qelp_options chosen = options_or_defaults(options);
    Object* object = nullptr;
    if (check && !valid_options(chosen)) {
        code = QELP_ERROR_OPTIONS;
    } else {
        object = new (std::nothrow) Object(chosen);
        if (object == nullptr || !object->pump.usable()) {
            delete object;
            object = nullptr;
            code = QELP_ERROR_MEMORY;
        }
    }
    if (error != nullptr) {
        *error = code;
    }
    return object;
}

// A run per stretch between flushes: a flushed run ends its stream, and
// input after it starts the next one.
int push_compressing(qelp_compressor* c, qelp_in_buffer* in, qelp_out_buffer* out, qelp_action action) {
    stream_pump& pump = c->pump;
    // Each pass starts a run if one is needed and pumps it. For example, 100 bytes pushed with
    // QELP_FLUSH start a run and end it once the output has room; the next pass finds no input and
    // returns. A later QELP_FINISH without input then completes the stream without another run.
    for (;;) {
        const bool input_left = in->pos < in->size;
        if (!pump.running()) {
            // Finishing without ever having had input still starts one run, so that empty input
            // also produces a stream.
            if (input_left || (action == QELP_FINISH && !pump.started_once())) {
                if (!pump.start()) {
                    return QELP_ERROR_MEMORY;
                }
            } else {
                // Only QELP_FINISH closes the object; after a flush it goes on taking input.
                c->complete = action == QELP_FINISH;
                return QELP_OK;
            }
        }
        // Flush and finish both end the current run. What sets them apart is the state recorded
        // once it has ended.
        pump_buffers(pump, in, out, action != QELP_RUN);
        if (pump.running()) {
            return QELP_OK;  // waiting for input or for room
        }
        if (pump.code() != QELP_OK) {
            return pump.code();
        }
    }
}

int push_decompressing(qelp_decompressor* d, qelp_in_buffer* in, qelp_out_buffer* out, qelp_action action) {
    stream_pump& pump = d->pump;
    if (!pump.started_once()) {
        // Without input there is nothing to start on yet, but QELP_FINISH starts the run anyway,
        // so that the decoder decides what an empty stream means.
        if (in->pos == in->size && action != QELP_FINISH) {
            return QELP_OK;
        }
        if (!pump.start()) {
            return QELP_ERROR_MEMORY;
        }
    }
    if (pump.running()) {
        // Here QELP_FLUSH acts like QELP_RUN; only QELP_FINISH tells the pump that no more input
        // will come.
        pump_buffers(pump, in, out, action == QELP_FINISH);
    }
    // This can happen even after QELP_FINISH, for instance when the output is full, so the caller
    // has to push again with more room.
    if (pump.running()) {
        return QELP_OK;
    }
    if (pump.code() == QELP_OK) {
        d->complete = true;
    }
    return pump.code();
}

template <typename Object, typename Push>
int push_call(Object* object, qelp_in_buffer* in, qelp_out_buffer* out, qelp_action action, size_t* pending,
              Push push) {
    // Cleared before any check, so a refused call reports 0 too.
    if (pending != nullptr) {
        *pending = 0;
    }
    if (object == nullptr || !buffers_valid(in, out) ||
        (action != QELP_RUN && action != QELP_FLUSH && action != QELP_FINISH)) {
        return QELP_ERROR_ARGUMENT;
    }
    object_claim claim(object->in_call);
    if (!claim.taken()) {
        return QELP_ERROR_BUSY;
    }
    // A failed run can't be resumed, so every later valid push returns the same code. Argument and
    // busy errors are not stored, and the object stays usable after them.
    if (object->failure != QELP_OK) {
        return object->failure;
    }
    if (object->complete) {
        // Input after the end of the stream is refused and its position doesn't move, so the
        // caller can see where the leftover bytes begin. The refusal isn't stored either: a later
        // push without input returns QELP_OK.
        return in->pos < in->size ? QELP_ERROR_ARGUMENT : QELP_OK;
    }
    int code = push(object, in, out, action);
    if (code != QELP_OK) {
        object->failure = code;
    }
    // Held output is reported only while the run is alive; once it has ended, `pending` stays 0.
    if (pending != nullptr && object->pump.running()) {
        *pending = object->pump.held();
    }
    return code;
}

}  // namespace

extern "C" {

qelp_compressor* qelp_compressor_new(const qelp_options* options, int* error) {
    return new_object<qelp_compressor>(options, true, error);
}

int qelp_compressor_push(qelp_compressor* compressor, qelp_in_buffer* in, qelp_out_buffer* out, qelp_action action,
                         size_t* pending) {
    return push_call(compressor, in, out, action, pending, push_compressing);
}

// Gives text only for a failure that was stored. After a push refused for its arguments or as
// busy, the string is empty unless an earlier run had failed.
const char* qelp_compressor_message(const qelp_compressor* compressor) {
    return compressor != nullptr && compressor->failure != QELP_OK ? compressor->pump.message() : "";
}

void qelp_compressor_free(qelp_compressor* compressor) { delete compressor; }

qelp_decompressor* qelp_decompressor_new(const qelp_options* options, int* error) {
    return new_object<qelp_decompressor>(options, false, error);
}

int qelp_decompressor_push(qelp_decompressor* decompressor, qelp_in_buffer* in, qelp_out_buffer* out,
                           qelp_action action, size_t* pending) {
    return push_call(decompressor, in, out, action, pending, push_decompressing);
}

const char* qelp_decompressor_message(const qelp_decompressor* decompressor) {
    return decompressor != nullptr && decompressor->failure != QELP_OK ? decompressor->pump.message() : "";
}

// Null is allowed, and an object whose stream is unfinished can be freed too; its pump is
// destroyed with it.
void qelp_decompressor_free(qelp_decompressor* decompressor) { delete decompressor; }

}  // extern "C"
