/*
 * Turns the status that ended a run into the text or code printed for it; status_message takes the
 * abort-class codes from status_abort_code, so the two agree.
 */
#include "common/status.h"

#include <cstdio>

#include "common/build_info.h"
#include "common/settings.h"

// A result of 0 means the status is not of the abort class, the same split that status_aborts
// makes in the header. A new abort-class status has to be added in both places and to the last
// case of status_message.
unsigned status_abort_code(qelp_status status) {
    switch (status) {
        case qelp_status::work_memory:
            return error_code_work_memory;
        case qelp_status::inconsistent_block:
            return error_code_inconsistent;
        default:
            return 0;
    }
}

const char* status_message(qelp_status status, const status_detail& detail, char* text, size_t size) {
    // With no room even the terminator does not fit, so the text is returned untouched.
    if (size == 0) {
        return text;
    }
    // Leaves an empty string for ok, the one status without a message.
    text[0] = '\0';
    switch (status) {
        case qelp_status::ok:
            break;
        case qelp_status::read_failed:
            std::snprintf(text, size, "Error reading input\n");
            break;
        case qelp_status::write_failed:
            std::snprintf(text, size, "Error writing output\n");
            break;
        case qelp_status::not_a_stream:
            std::snprintf(text, size, "probably not an qelp file; could be qelp version prior to 1.10\n");
            break;
        case qelp_status::newer_version:
            std::snprintf(text, size, "This file is qelp version %d.%d, this program is %d.%d.\n Please update\n",
                          static_cast<int>(detail.major), static_cast<int>(detail.minor), version_major,
                          version_minor);
            break;
        case qelp_status::old_alpha_version:
            std::snprintf(text, size,
                          "This file is qelp version 1.10ALPHAi, a decoder for that version is available at %s",
                          QELP_HOMEPAGE);
            break;
        case qelp_status::corrupt_block:
            std::snprintf(text, size, "input file corrupt");
            break;
        case qelp_status::no_memory:
            std::snprintf(text, size, "memory allocation error\n");
            break;
        case qelp_status::no_memory_decoding:
            std::snprintf(text, size, "memory allocation failure");
            break;
        case qelp_status::model_total_lost:
            std::snprintf(text, size, "BUG: rescaling left %d total frequency\n", static_cast<int>(detail.total));
            break;
        // Gives "Error #6503" or "Error #6601", since %x prints the code in hexadecimal without a
        // prefix.
        case qelp_status::work_memory:
        case qelp_status::inconsistent_block:
            std::snprintf(text, size, "Error #%x\n", status_abort_code(status));
            break;
    }
    return text;
}
