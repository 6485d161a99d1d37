// The public C interface over the stream drivers: a context is one
// stream_session, and every call opens its byte_io on the caller's
// functions (or on memory, for the one-shot calls).
#include "qelp.h"

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/cpu_count.h"
#include "common/option_ranges.h"
#include "common/settings.h"
#include "common/status.h"
#include "stream/drivers.h"
#include "stream/session.h"
#include "stream/stream_bound.h"

struct qelp_context {
    stream_session session;
    char message[192];
};

namespace {

// The public code of each status; qelp_error_text reads the other way.
struct code_row {
    qelp_status status;
    int code;
};

constexpr code_row code_rows[] = {
    {qelp_status::ok, QELP_OK},
    {qelp_status::read_failed, QELP_ERROR_READ},
    {qelp_status::write_failed, QELP_ERROR_WRITE},
    {qelp_status::not_a_stream, QELP_ERROR_NOT_A_STREAM},
    {qelp_status::newer_version, QELP_ERROR_NEWER_VERSION},
    {qelp_status::old_alpha_version, QELP_ERROR_OLD_VERSION},
    {qelp_status::corrupt_block, QELP_ERROR_CORRUPT},
    {qelp_status::no_memory, QELP_ERROR_MEMORY},
    {qelp_status::no_memory_decoding, QELP_ERROR_DECODER_MEMORY},
    {qelp_status::model_total_lost, QELP_ERROR_MODEL},
    {qelp_status::work_memory, QELP_ERROR_WORK_MEMORY},
    {qelp_status::inconsistent_block, QELP_ERROR_INCONSISTENT},
};
static_assert(sizeof code_rows / sizeof code_rows[0] == static_cast<size_t>(qelp_status::inconsistent_block) + 1,
              "every status has its public code");
static_assert(QELP_ERROR_WORK_MEMORY == error_code_work_memory && QELP_ERROR_INCONSISTENT == error_code_inconsistent,
              "the abort-class codes are the ones the program prints");

int public_code(qelp_status status) {
    for (const code_row& row : code_rows) {
        if (row.status == status) {
            return row.code;
        }
    }
    return QELP_ERROR_MODEL;
}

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

// Runs one driver on `context`, or on a temporary context when it is null.
template <typename Run>
int with_context(qelp_context* context, Run run) {
    if (context != nullptr) {
        return run(context);
    }
    qelp_context* temporary = qelp_context_new();
    if (temporary == nullptr) {
        return QELP_ERROR_MEMORY;
    }
    int code = run(temporary);
    qelp_context_free(temporary);
    return code;
}

int run_stream(qelp_context* context, const qelp_options& options, bool compressing, io_read_function read,
               void* read_user, io_write_function write, void* write_user) {
    stream_session& session = context->session;
    session.settings = settings_for(options, compressing);
    session.progress = report_sink{options.message, options.message_user};
    session.detail = status_detail{0, 0, 0};
    io_open(session.io, read, read_user, write, write_user);
    qelp_status status = compressing ? compress_stream(session) : decompress_stream(session);
    context->message[0] = '\0';
    if (status != qelp_status::ok) {
        status_message(status, session.detail, context->message, sizeof context->message);
    }
    return public_code(status);
}

int refuse_options(qelp_context* context) {
    if (context != nullptr) {
        std::snprintf(context->message, sizeof context->message, "%s\n", qelp_error_text(QELP_ERROR_OPTIONS));
    }
    return QELP_ERROR_OPTIONS;
}

struct caller_reader {
    qelp_read_function read;
    void* user;
};

long read_from_caller(void* user, uint8_t* data, size_t size) {
    const caller_reader* reader = static_cast<const caller_reader*>(user);
    return reader->read(reader->user, data, size);
}

struct caller_writer {
    qelp_write_function write;
    void* user;
};

bool write_to_caller(void* user, const uint8_t* data, size_t size) {
    const caller_writer* writer = static_cast<const caller_writer*>(user);
    return writer->write(writer->user, data, size) == 0;
}

struct memory_reader {
    const uint8_t* next;
    size_t left;
};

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

int run_memory(qelp_context* context, const qelp_options* options, bool compressing, const void* source,
               size_t source_size, void* destination, size_t capacity, size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    qelp_options chosen = options_or_defaults(options);
    if (compressing && !valid_options(chosen)) {
        return refuse_options(context);
    }
    memory_reader reader{static_cast<const uint8_t*>(source), source != nullptr ? source_size : 0};
    memory_writer writer{static_cast<uint8_t*>(destination), destination != nullptr ? capacity : 0, 0, false};
    int code = with_context(context, [&](qelp_context* c) {
        int got = run_stream(c, chosen, compressing, read_from_memory, &reader, write_to_memory, &writer);
        if (got == QELP_ERROR_WRITE && writer.full) {
            // Not a failing device: the caller's buffer is full.
            std::snprintf(c->message, sizeof c->message, "%s\n", qelp_error_text(QELP_ERROR_DESTINATION_FULL));
            got = QELP_ERROR_DESTINATION_FULL;
        }
        return got;
    });
    if (written != nullptr) {
        *written = writer.written;
    }
    return code;
}

}  // namespace

extern "C" {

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

qelp_context* qelp_context_new(void) {
    qelp_context* context = new (std::nothrow) qelp_context;
    if (context == nullptr) {
        return nullptr;
    }
    session_init(context->session, default_settings());
    context->message[0] = '\0';
    return context;
}

void qelp_context_free(qelp_context* context) {
    if (context == nullptr) {
        return;
    }
    session_release(context->session);
    delete context;
}

int qelp_compress_stream(qelp_context* context, const qelp_options* options, qelp_read_function read,
                         void* read_user, qelp_write_function write, void* write_user) {
    qelp_options chosen = options_or_defaults(options);
    if (!valid_options(chosen)) {
        return refuse_options(context);
    }
    caller_reader reader{read, read_user};
    caller_writer writer{write, write_user};
    return with_context(context, [&](qelp_context* c) {
        return run_stream(c, chosen, true, read_from_caller, &reader, write_to_caller, &writer);
    });
}

int qelp_decompress_stream(qelp_context* context, const qelp_options* options, qelp_read_function read,
                           void* read_user, qelp_write_function write, void* write_user) {
    qelp_options chosen = options_or_defaults(options);
    caller_reader reader{read, read_user};
    caller_writer writer{write, write_user};
    return with_context(context, [&](qelp_context* c) {
        return run_stream(c, chosen, false, read_from_caller, &reader, write_to_caller, &writer);
    });
}

int qelp_compress(qelp_context* context, const qelp_options* options, const void* source, size_t source_size,
                  void* destination, size_t capacity, size_t* written) {
    return run_memory(context, options, true, source, source_size, destination, capacity, written);
}

int qelp_decompress(qelp_context* context, const qelp_options* options, const void* source, size_t source_size,
                    void* destination, size_t capacity, size_t* written) {
    return run_memory(context, options, false, source, source_size, destination, capacity, written);
}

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

const char* qelp_error_text(int code) {
    for (const code_row& row : code_rows) {
        if (row.code == code) {
            return status_text(row.status);
        }
    }
    switch (code) {
        case QELP_ERROR_OPTIONS: return "option out of range";
        case QELP_ERROR_DESTINATION_FULL: return "destination buffer too small";
        default: return "unknown error";
    }
}

const char* qelp_context_message(const qelp_context* context) { return context != nullptr ? context->message : ""; }

const char* qelp_version(void) { return "1.12"; }

}  // extern "C"
