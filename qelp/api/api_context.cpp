// The pieces every public call goes through: a context is one
// stream_session, and every run opens its byte_io on the caller's
// functions (or on memory, for the one-shot and block calls).
#include "api/api_context.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/cpu_count.h"
#include "common/option_ranges.h"
#include "stream/drivers.h"

namespace {

// Starts from the defaults so that settings the public options don't cover still have values.
// Verbosity only follows whether the caller gave a message function.
qelp_settings settings_for(const qelp_options& options, bool compressing) {
    qelp_settings settings = default_settings();
    settings.block_size = options.block_size;
    settings.context_order = options.order;
    settings.record_mode = record_byte(options.record_size, options.incremental != 0);
    settings.compress_mode = compressing ? 1 : 0;
    settings.verbosity = options.message != nullptr ? 1 : 0;
    settings.threads = resolve_threads(options.threads);
    return settings;
}

struct memory_reader {
    const uint8_t* next;
    size_t left;
};

// Returns the smallest of the size asked, the bytes left and LONG_MAX. With 10 bytes left and
// pieces of 4, the calls return 4, 4, 2 and then 0 for the end.
long read_from_memory(void* user, uint8_t* data, size_t size) {
    memory_reader* reader = static_cast<memory_reader*>(user);
    size_t take = size < reader->left ? size : reader->left;
    // A long counts the bytes; a piece never exceeds what one can hold.
    const size_t most = static_cast<size_t>(LONG_MAX);
    take = take < most ? take : most;
    if (take == 0) {
        return 0;  // an empty source may be a null pointer
    }
    std::memcpy(data, reader->next, take);
    reader->next += take;
    reader->left -= take;
    return static_cast<long>(take);
}

struct memory_writer {
    uint8_t* next;
    size_t left;
    size_t written;
    bool full;
};

// Copies what fits even when the piece as a whole does not. With 5 bytes of room and a piece of 8,
// 5 are copied and counted, `full` is set and the write fails. An empty piece succeeds even when
// no room is left.
bool write_to_memory(void* user, const uint8_t* data, size_t size) {
    memory_writer* writer = static_cast<memory_writer*>(user);
    size_t take = size < writer->left ? size : writer->left;
    if (take != 0) {
        std::memcpy(writer->next, data, take);
        writer->next += take;
        writer->left -= take;
        writer->written += take;
    }
    if (take != size) {
        writer->full = true;
        return false;
    }
    return true;
}

}  // namespace

context_claim::context_claim(qelp_context* context) : context_(context), taken_(false) {
    bool expected = false;
    // The acquire here pairs with the release in the destructor, so the thread that gets the
    // context sees all that the previous call wrote to the session.
    taken_ = context_->in_call.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

context_claim::~context_claim() {
    // A refused claim must leave the flag alone, or it would let a third call in while the first
    // is still running.
    if (taken_) {
        context_->in_call.store(false, std::memory_order_release);
    }
}

int public_code(qelp_status status) {
    for (const status_code_row& row : status_code_rows) {
        if (row.status == status) {
            return row.code;
        }
    }
    return QELP_ERROR_MODEL;
}

// Covers only the three fields with a checked range; the thread count and the `incremental` flag
// pass unchecked.
bool valid_options(const qelp_options& options) {
    return block_size_valid(options.block_size) && order_valid(options.order) && record_size_valid(options.record_size);
}

qelp_options options_or_defaults(const qelp_options* options) {
    qelp_options chosen;
    qelp_options_init(&chosen);
    if (options != nullptr) {
        chosen = *options;
    }
    return chosen;
}

int context_refuse(qelp_context* context, int code) {
    if (context != nullptr) {
        std::snprintf(context->message, sizeof context->message, "%s\n", qelp_error_text(code));
    }
    return code;
}

int run_driver(qelp_context* context, const qelp_options& options, bool compressing, io_read_function read,
               void* read_user, io_write_function write, void* write_user) {
    stream_session& session = context->session;
    // The session outlives the run, so settings, progress sink and detail are all set again; a
    // stale detail could otherwise end up in this run's message.
    session.settings = settings_for(options, compressing);
    session.progress = report_sink{options.message, options.message_user};
    session.detail = status_detail{0, 0, 0};
    io_open(session.io, read, read_user, write, write_user);
    qelp_status status = compressing ? compress_stream(session) : decompress_stream(session);
    // A successful run leaves an empty message, which also removes the text of an earlier failure.
    context->message[0] = '\0';
    if (status != qelp_status::ok) {
        status_message(status, session.detail, context->message, sizeof context->message);
    }
    return public_code(status);
}

int run_on_memory(qelp_context* context, const qelp_options& options, bool compressing, const void* source,
                  size_t source_size, void* destination, size_t capacity, size_t* filled) {
    *filled = 0;
    // A null pointer is accepted when its size is zero, so an empty source or a destination
    // without room needs no dummy buffer.
    if ((source == nullptr && source_size != 0) || (destination == nullptr && capacity != 0)) {
        return context_refuse(context, QELP_ERROR_ARGUMENT);
    }
    if (compressing && !valid_options(options)) {
        return context_refuse(context, QELP_ERROR_OPTIONS);
    }
    qelp_context* temporary = nullptr;
    if (context == nullptr) {
        context = temporary = qelp_context_new();
        if (context == nullptr) {
            return QELP_ERROR_MEMORY;
        }
    }
    // This is the result if the claim below fails. The context's message is then left as it is,
    // since it belongs to the call in progress.
    int code = QELP_ERROR_BUSY;
    memory_reader reader{static_cast<const uint8_t*>(source), source_size};
    memory_writer writer{static_cast<uint8_t*>(destination), capacity, 0, false};
    {
        // The inner scope ends the claim before the temporary context is freed, as the claim's
        // destructor still writes to the context.
        context_claim claim(context);
        if (claim.taken()) {
            code = run_driver(context, options, compressing, read_from_memory, &reader, write_to_memory, &writer);
            if (code == QELP_ERROR_WRITE && writer.full) {
                // Not a failing device: the caller's buffer is full.
                code = context_refuse(context, QELP_ERROR_DESTINATION_FULL);
            }
        }
    }
    *filled = writer.written;
    // The count is reported on failure too, so a full destination still tells how much was
    // written. With a temporary context the message is lost here and the caller gets only the
    // code.
    qelp_context_free(temporary);
    return code;
}
