/*
 * Turns a status into text for the user and into its abort code. One constant table holds, for
 * each status, a printf format, the kind of argument that format takes and a fixed short text.
 * Lookups index the table directly by the enum's value, so its row order matters; compile-time
 * checks tie the rows to the enum and the two abort texts to their codes. The short text is
 * returned as it stands, while the full message is formatted into the caller's buffer.
 */
#include "common/status.h"

#include <cstdio>

#include "common/build_info.h"
#include "common/settings.h"

namespace {

// What a message needs besides its text.
enum class filled_with : uint8_t { nothing, versions, homepage, total, abort_code };

// One row per status, in the order of the enum: the message the command
// line prints (a printf format, with or without its newline, exactly as the
// program has always written it) and the short text the library's
// qelp_error_text gives for the status's code.
struct status_row {
    qelp_status status;
    filled_with fill;
    const char* message;
    const char* text;
};

// A new status needs its row at the same place as in the enum. If its message holds a conversion,
// it also needs a matching fill kind.
constexpr status_row status_rows[] = {
    {qelp_status::ok, filled_with::nothing, "", "no error"},
    {qelp_status::read_failed, filled_with::nothing, "Error reading input\n", "Error reading input"},
    {qelp_status::write_failed, filled_with::nothing, "Error writing output\n", "Error writing output"},
    {qelp_status::not_a_stream, filled_with::nothing,
     "probably not an qelp file; could be qelp version prior to 1.10\n",
     "probably not an qelp file; could be qelp version prior to 1.10"},
    {qelp_status::newer_version, filled_with::versions,
     "This file is qelp version %d.%d, this program is %d.%d.\n Please update\n",
     "This file is a newer qelp version than this program. Please update"},
    {qelp_status::old_alpha_version, filled_with::homepage,
     "This file is qelp version 1.10ALPHAi, a decoder for that version is available at %s",
     "This file is qelp version 1.10ALPHAi"},
    {qelp_status::corrupt_block, filled_with::nothing, "input file corrupt", "input file corrupt"},
    {qelp_status::no_memory, filled_with::nothing, "memory allocation error\n", "memory allocation error"},
    {qelp_status::no_memory_decoding, filled_with::nothing, "memory allocation failure", "memory allocation failure"},
    {qelp_status::model_total_lost, filled_with::total, "BUG: rescaling left %d total frequency\n",
     "BUG: rescaling left total frequency"},
    {qelp_status::work_memory, filled_with::abort_code, "Error #%x\n", "Error #6503"},
    {qelp_status::inconsistent_block, filled_with::abort_code, "Error #%x\n", "Error #6601"},
};

constexpr size_t status_count = sizeof status_rows / sizeof status_rows[0];

// Catches a swapped or misplaced row at compile time, which would otherwise show one status's
// message for another.
constexpr bool rows_follow_the_enum() {
    for (size_t i = 0; i < status_count; ++i) {
        if (static_cast<size_t>(status_rows[i].status) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_follow_the_enum(), "one row per status, in the order of the enum");
// Names the last enumerator explicitly, so a status added after it must be put here too; otherwise
// its missing row would go unnoticed.
static_assert(status_count == static_cast<size_t>(qelp_status::inconsistent_block) + 1, "every status has its row");

// The four hexadecimal digits of `code` after "Error #" in `text`.
constexpr bool names_code(const char* text, unsigned code) {
    const char prefix[] = "Error #";
    // `sizeof prefix` counts the terminating zero, hence the + 1. A shorter text differs at its
    // own terminator, so the comparison stops before reading past it.
    for (size_t i = 0; i + 1 < sizeof prefix; ++i) {
        if (text[i] != prefix[i]) {
            return false;
        }
    }
    const char* digits = text + sizeof prefix - 1;
    // Takes the digits from the highest down: for 0x6503 the shifts 12, 8, 4 and 0 give 6, 5, 0
    // and 3. Letters are expected in lower case, as %x prints them.
    for (int shift = 12, i = 0; shift >= 0; shift -= 4, ++i) {
        unsigned digit = (code >> shift) & 0xF;
        if (digits[i] != static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10)) {
            return false;
        }
    }
    return digits[4] == '\0';
}
static_assert(names_code(status_rows[static_cast<size_t>(qelp_status::work_memory)].text, error_code_work_memory),
              "the library's text names the code the program prints");
static_assert(names_code(status_rows[static_cast<size_t>(qelp_status::inconsistent_block)].text,
                         error_code_inconsistent),
              "the library's text names the code the program prints");

const status_row& row_of(qelp_status status) {
    size_t index = static_cast<size_t>(status);
    // A value outside the enum uses row 0, so the index stays inside the table.
    return status_rows[index < status_count ? index : 0];
}

}  // namespace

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

const char* status_text(qelp_status status) { return row_of(status).text; }

const char* status_message(qelp_status status, const status_detail& detail, char* text, size_t size) {
    // With no room even for the terminator the buffer is left untouched.
    if (size == 0) {
        return text;
    }
    text[0] = '\0';
    const status_row& row = row_of(status);
    switch (row.fill) {
        case filled_with::nothing:
            // Passed as an argument, not as the format, so a percent sign in such a message would
            // be printed literally.
            std::snprintf(text, size, "%s", row.message);
            break;
        case filled_with::versions:
            // The stream's version comes first and this program's second: with major 2 and minor 0
            // in `detail` the line reads "version 2.0, this program is 1.12". As in the other
            // cases, snprintf cuts a message that is too long and still terminates it.
            std::snprintf(text, size, row.message, static_cast<int>(detail.major), static_cast<int>(detail.minor),
                          version_major, version_minor);
            break;
        case filled_with::homepage:
            std::snprintf(text, size, row.message, QELP_HOMEPAGE);
            break;
        case filled_with::total:
            std::snprintf(text, size, row.message, static_cast<int>(detail.total));
            break;
        case filled_with::abort_code:
            // The code comes from status_abort_code, which knows just the two abort statuses; a
            // further row with this fill would print 0 until it gets a case there.
            std::snprintf(text, size, row.message, status_abort_code(status));
            break;
    }
    return text;
}
