// The public C interface over the stream drivers: the context, the
// whole-stream and one-shot calls, the texts.
#include "qelp.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>

#include "api/api_context.h"
#include "common/option_ranges.h"
#include "common/settings.h"
#include "common/status.h"
#include "stream/session.h"
#include "stream/stream_bound.h"

namespace {

// The driver passes one user pointer to its read function, so the caller's function and the
// caller's own pointer travel together in this pair. It lives on the stack of run_stream_call and
// is good only while run_driver runs.
struct caller_reader {
    qelp_read_function read;
    void* user;
};

// The caller's count is trusted no further than the room it was given: a
// count above it would have the stages read bytes that were never
// delivered, so it is taken for a failed read.
long read_from_caller(void* user, uint8_t* data, size_t size) {
    const caller_reader* reader = static_cast<const caller_reader*>(user);
    long got = reader->read(reader->user, data, size);
    // The test for a positive count comes first so that 0 and negative results pass through
    // unchanged; cast to unsigned, -5 would look like a huge count. With room for 65536 bytes, a
    // returned 70000 becomes -1.
    if (got > 0 && static_cast<unsigned long>(got) > size) {
        return -1;
    }
    return got;
}

struct caller_writer {
    qelp_write_function write;
    void* user;
};

// Turns the caller's convention, 0 for success, into the bool the driver expects; any other value
// fails the write.
bool write_to_caller(void* user, const uint8_t* data, size_t size) {
    const caller_writer* writer = static_cast<const caller_writer*>(user);
    return writer->write(writer->user, data, size) == 0;
}

// Shared body of both stream calls. Arguments and options are checked before a context is made or
// claimed, so a refused call never reaches the caller's read or write function.
int run_stream_call(qelp_context* context, const qelp_options* options, bool compressing, qelp_read_function read,
                    void* read_user, qelp_write_function write, void* write_user) {
    if (read == nullptr || write == nullptr) {
        return context_refuse(context, QELP_ERROR_ARGUMENT);
    }
    qelp_options chosen = options_or_defaults(options);
    // Only compression checks the options here; a decompressing call goes on even with values that
    // valid_options would reject.
    if (compressing && !valid_options(chosen)) {
        return context_refuse(context, QELP_ERROR_OPTIONS);
    }
    // Stays null when the caller brought a context, so the free at the end touches only a context
    // made here. The message of a temporary context is lost with it, and the caller is left with
    // the code alone.
    qelp_context* temporary = nullptr;
    if (context == nullptr) {
        context = temporary = qelp_context_new();
        if (context == nullptr) {
            return QELP_ERROR_MEMORY;
        }
    }
    caller_reader reader{read, read_user};
    caller_writer writer{write, write_user};
    // This is the result when the claim below is not taken: another call holds the context, and
    // the driver is not started.
    int code = QELP_ERROR_BUSY;
    {
        // The inner scope ends the claim before the context can be freed; without it the claim
        // would outlive a temporary context it was made on.
        context_claim claim(context);
        if (claim.taken()) {
            code = run_driver(context, chosen, compressing, read_from_caller, &reader, write_to_caller, &writer);
        }
    }
    qelp_context_free(temporary);
    return code;
}

int run_memory_call(qelp_context* context, const qelp_options* options, bool compressing, const void* source,
                    size_t source_size, void* destination, size_t capacity, size_t* written) {
    // A local count lets the caller pass null for written. When written is given it is set
    // whatever the code, so a failed call also overwrites the old value.
    size_t filled = 0;
    int code = run_on_memory(context, options_or_defaults(options), compressing, source, source_size, destination,
                             capacity, &filled);
    if (written != nullptr) {
        *written = filled;
    }
    return code;
}

}  // namespace

extern "C" {

// Fills every field from the default settings; options must not be null. The packed record_mode is
// split into its size bits and its incremental flag, which the public struct keeps apart.
void qelp_options_init(qelp_options* options) {
    qelp_settings settings = default_settings();
    options->block_size = settings.block_size;
    options->order = settings.context_order;
    options->record_size = settings.record_mode & record_size_mask;
    options->incremental = (settings.record_mode & incremental_flag) != 0;
    options->threads = 0;
    options->message = nullptr;
    options->message_user = nullptr;
}

// Returns null when memory is short instead of throwing, since callers come through a C interface.
// Whoever receives the context must hand it to qelp_context_free.
qelp_context* qelp_context_new(void) {
    qelp_context* context = new (std::nothrow) qelp_context;
    if (context == nullptr) {
        return nullptr;
    }
    session_init(context->session, default_settings());
    context->message[0] = '\0';
    context->in_call.store(false);
    return context;
}

// Accepts null, which run_stream_call relies on when it made no temporary context. The session is
// released first because it is part of the object being deleted.
void qelp_context_free(qelp_context* context) {
    if (context == nullptr) {
        return;
    }
    session_release(context->session);
    delete context;
}

int qelp_compress_stream(qelp_context* context, const qelp_options* options, qelp_read_function read,
                         void* read_user, qelp_write_function write, void* write_user) {
    return run_stream_call(context, options, true, read, read_user, write, write_user);
}

int qelp_decompress_stream(qelp_context* context, const qelp_options* options, qelp_read_function read,
                           void* read_user, qelp_write_function write, void* write_user) {
    return run_stream_call(context, options, false, read, read_user, write, write_user);
}

int qelp_compress(qelp_context* context, const qelp_options* options, const void* source, size_t source_size,
                  void* destination, size_t capacity, size_t* written) {
    return run_memory_call(context, options, true, source, source_size, destination, capacity, written);
}

int qelp_decompress(qelp_context* context, const qelp_options* options, const void* source, size_t source_size,
                    void* destination, size_t capacity, size_t* written) {
    return run_memory_call(context, options, false, source, source_size, destination, capacity, written);
}

// A return of 0 means that no bound can be given: the options are out of range, stream_bound gave
// none, or the bound does not fit size_t. With a 32-bit size_t, a bound of 5000000000 is above
// 4294967295 and gives 0.
size_t qelp_compress_bound(size_t input_size, const qelp_options* options) {
    qelp_options chosen = options_or_defaults(options);
    if (!valid_options(chosen)) {
        return 0;
    }
    uint64_t bound = stream_bound(input_size, chosen.block_size, chosen.order);
    if (bound == 0 || bound > SIZE_MAX) {
        return 0;
    }
    return static_cast<size_t>(bound);
}

// Codes that stand for a driver status are looked up in the shared table first; the switch names
// codes of the interface itself. A code found in neither still gets a text, so the result of the
// switch is never null.
const char* qelp_error_text(int code) {
    for (const status_code_row& row : status_code_rows) {
        if (row.code == code) {
            return status_text(row.status);
        }
    }
    switch (code) {
        case QELP_ERROR_OPTIONS: return "option out of range";
        case QELP_ERROR_DESTINATION_FULL: return "destination buffer too small";
        case QELP_ERROR_NOT_LISTABLE: return "the blocks of the stream cannot be listed";
        case QELP_ERROR_ARGUMENT: return "invalid argument";
        case QELP_ERROR_BUSY: return "object in use by another call";
        default: return "unknown error";
    }
}

// Without a context the text is empty rather than null. Otherwise the pointer is to the context's
// own message, not a copy, so it must not be used after the context is freed.
const char* qelp_context_message(const qelp_context* context) { return context != nullptr ? context->message : ""; }

const char* qelp_version(void) { return "1.12"; }

}  // extern "C"
