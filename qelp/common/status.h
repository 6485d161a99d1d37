#ifndef QELP_COMMON_STATUS_H
#define QELP_COMMON_STATUS_H

#include <cstddef>
#include <cstdint>

// What ends a run of the core early. Every stage returns one of these and
// its caller passes it up unchanged; nothing below the command line prints
// or ends the process. Two of them are of the abort class: the command line
// reports them as "Error #%x" with their code and ends abnormally, all
// others with their message and status 1.
enum class qelp_status : uint8_t {
    ok,
    read_failed,         // the input could not be read
    write_failed,        // the output could not be written
    not_a_stream,        // a framing error
    newer_version,       // a stream header newer than this program
    old_alpha_version,   // a stream of version 1.10
    corrupt_block,       // a compressed block that cannot be decoded
    no_memory,           // a block buffer or the encoder's tables could not be had
    no_memory_decoding,  // the decoder's tables could not be had
    model_total_lost,    // a coder model's rescaling lost count (a bug)
    work_memory,         // abort class: work memory of a sort or inverse
    inconsistent_block,  // abort class: an inverse that does not close
};

// The code printed for the abort-class statuses.
constexpr unsigned error_code_work_memory = 0x6503;
constexpr unsigned error_code_inconsistent = 0x6601;

// Details that some messages carry: the version of a newer stream, the
// count a model's rescaling left over.
struct status_detail {
    int32_t major;
    int32_t minor;
    int32_t total;
};

inline bool status_aborts(qelp_status status) {
    return status == qelp_status::work_memory || status == qelp_status::inconsistent_block;
}

// 0x6503 or 0x6601 for the abort-class statuses, 0 for the others.
unsigned status_abort_code(qelp_status status);

// The short text of `status`, without details or newline, as the library's
// qelp_error_text gives it ("no error" for ok).
const char* status_text(qelp_status status);

// The message for `status` as the command line prints it, into `text`
// (`size` bytes, always terminated), with the details filled in; for the
// abort class the "Error #%x\n" line. Returns `text`.
const char* status_message(qelp_status status, const status_detail& detail, char* text, size_t size);

#endif
