#ifndef QELP_API_API_CONTEXT_H
#define QELP_API_API_CONTEXT_H

#include <atomic>

#include "common/byte_io.h"
#include "common/settings.h"
#include "common/status.h"
#include "qelp.h"
#include "stream/session.h"

// What the public calls share: the context behind qelp_context, the
// options check, and one run of a driver on a context. Everything here
// lives in the api layer, over the stream drivers.

struct qelp_context {
    stream_session session;
    char message[192];
    // Set for the length of a call; a second call that finds it set is
    // refused, so two threads never run on one session.
    std::atomic<bool> in_call;
};

// Holds a context's in_call flag for one scope; `taken` is false when
// another call had it.
class context_claim {
public:
    explicit context_claim(qelp_context* context);
    ~context_claim();
    context_claim(const context_claim&) = delete;
    context_claim& operator=(const context_claim&) = delete;
    bool taken() const { return taken_; }

private:
    qelp_context* context_;
    bool taken_;
};

constexpr size_t context_message_size = sizeof(static_cast<qelp_context*>(nullptr)->message);

// The public code of each status; qelp_error_text reads it the other way,
// so the texts of those codes are the program's own messages.
struct status_code_row {
    qelp_status status;
    int code;
};

constexpr status_code_row status_code_rows[] = {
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
static_assert(sizeof status_code_rows / sizeof status_code_rows[0] ==
                  static_cast<size_t>(qelp_status::inconsistent_block) + 1,
              "every status has its public code");
static_assert(QELP_ERROR_WORK_MEMORY == error_code_work_memory && QELP_ERROR_INCONSISTENT == error_code_inconsistent,
              "the abort-class codes are the ones the program prints");

int public_code(qelp_status status);
bool valid_options(const qelp_options& options);
qelp_options options_or_defaults(const qelp_options* options);

// Sets the context's message to the text of one of the library's own
// errors (options, a full destination, ...) and returns `code`.
int context_refuse(qelp_context* context, int code);

// Runs one whole-stream driver on `context` (claimed by the caller) with
// the caller's functions, leaving the failure's message in the context.
int run_driver(qelp_context* context, const qelp_options& options, bool compressing, io_read_function read,
               void* read_user, io_write_function write, void* write_user);

// One driver run over memory: reads `source`, writes at most `capacity`
// bytes to `destination` (*filled tells how many), a full destination
// becoming QELP_ERROR_DESTINATION_FULL. `context` may be null (a temporary
// one is made); the options are checked first when compressing.
int run_on_memory(qelp_context* context, const qelp_options& options, bool compressing, const void* source,
                  size_t source_size, void* destination, size_t capacity, size_t* filled);

#endif
