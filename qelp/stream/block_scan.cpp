/*
 * Searches the input window for bytes shaped like block or stream headers and queues the
 * believable ones in `found`. After scanner_init, each scanner_advance resumes at `scanned`,
 * classifies a candidate with pattern_at and tests its position before queueing it. Block headers
 * go into `headers` even when they are not queued, because a later candidate may lead back to
 * them. scanner_forget_before trims both queues from the front, and scanner_stop ends the search
 * until the next scanner_init.
 */
#include "stream/block_scan.h"

#include <algorithm>
#include <new>

namespace {

uint32_t u24_at(const uint8_t* at) {
    return (static_cast<uint32_t>(at[0]) << 16) | (static_cast<uint32_t>(at[1]) << 8) | at[2];
}

// `wait` means that the bytes so far fit but the window ends too early to decide; a mismatch gives
// `none` at once.
enum class pattern { none, wait, stored, compressed, stream_header };

// What stands at `at`, with `left` bytes of the window from there on and
// `more` telling whether the input goes on beyond them.
pattern pattern_at(const uint8_t* at, size_t left, bool more) {
    // Needs left >= 1. Each length test comes before the reads it covers, so nothing behind the
    // window is touched.
    if (at[0] == 'B') {
        if (left < 2) {
            return more ? pattern::wait : pattern::none;
        }
        if (at[1] != 'H') {
            return pattern::none;
        }
        if (left < 7) {
            return more ? pattern::wait : pattern::none;
        }
        uint32_t n = u24_at(at + 2);
        if (at[5] != 0 || n > largest_written_block) {
            return pattern::none;
        }
        if (at[6] == 0) {
            return pattern::stored;
        }
        if (at[6] != 1) {
            return pattern::none;
        }
        if (left < 11) {
            return more ? pattern::wait : pattern::none;
        }
        uint32_t order = at[10];
        // The index test also turns away a compressed block with n == 0, while a stored one with n
        // == 0 passes.
        if (u24_at(at + 7) >= n || order == 1 || order == 2) {
            return pattern::none;
        }
        return pattern::compressed;
    }
    if (at[0] == 'Q') {
        static const uint8_t magic[4] = {'Q', 'P', 0x0A, 0x04};
        for (size_t i = 1; i < 4; ++i) {
            if (left <= i) {
                return more ? pattern::wait : pattern::none;
            }
            if (at[i] != magic[i]) {
                return pattern::none;
            }
        }
        if (left < 6) {
            return more ? pattern::wait : pattern::none;
        }
        return at[4] != 0 ? pattern::stream_header : pattern::none;
    }
    return pattern::none;
}

// True when the three bytes before `offset` give the distance back to a
// block header seen before.
bool length_leads_back(const block_scanner& scanner, const input_window& window, uint64_t offset) {
    // The three length bytes must still be in the window; otherwise the candidate is not confirmed
    // this way.
    if (offset < window.start + 3) {
        return false;
    }
    uint32_t length = u24_at(window.data + (offset - window.start) - 3);
    // With a header at 100 and length bytes giving 50, a candidate at 150 leads back to 100. Zero
    // would lead to the candidate itself, which the caller has already put in `headers`; a length
    // above `offset` would wrap the subtraction.
    if (length == 0 || length > offset) {
        return false;
    }
    return std::binary_search(scanner.headers.begin(), scanner.headers.end(), offset - length);
}

}  // namespace

void scanner_init(block_scanner& scanner, uint64_t origin) {
    scanner.scanned = origin;
    scanner.origin = origin;
    scanner.header_end = origin;
    scanner.finished = false;
    scanner.headers.clear();
    scanner.found.clear();
}

bool scanner_advance(block_scanner& scanner, const input_window& window, size_t most_found) {
    if (scanner.finished) {
        return true;
    }
    const uint64_t end = window_end(window);
    const bool more = !window.ended;
    if (scanner.scanned < window.start) {
        scanner.scanned = window.start;  // dropped before it was seen: no guesses there
    }
    try {
        if (scanner.found.size() >= most_found) {
            return true;
        }
        const uint8_t* const stop = window.data + (end - window.start);
        while (scanner.scanned < end) {
            // Only a 'B' or a 'Q' can start anything.
            const uint8_t* at = window.data + (scanner.scanned - window.start);
            while (at < stop && *at != 'B' && *at != 'Q') {
                ++at;
            }
            scanner.scanned = window.start + static_cast<uint64_t>(at - window.data);
            if (at == stop) {
                break;
            }
            const uint64_t offset = scanner.scanned;
            const size_t left = static_cast<size_t>(end - offset);
            pattern seen = pattern_at(at, left, more);
            // `scanned` stays on the candidate, so the next call examines it again with more bytes
            // behind it.
            if (seen == pattern::wait) {
                return true;
            }
            // Steps one byte, not a whole header, so a pattern that begins inside a false one is
            // still seen.
            ++scanner.scanned;
            if (seen == pattern::none) {
                continue;
            }
            if (seen != pattern::stream_header) {
                scanner.headers.push_back(offset);
            }
            bool taken = offset == scanner.origin || offset == scanner.header_end ||
                         length_leads_back(scanner, window, offset);
            if (!taken) {
                continue;
            }
            boundary_kind kind = seen == pattern::stored         ? boundary_kind::stored
                                 : seen == pattern::compressed   ? boundary_kind::compressed
                                                                 : boundary_kind::stream_header;
            scanner.found.push_back(boundary{offset, kind, kind != boundary_kind::compressed});
            if (kind == boundary_kind::stream_header) {
                // A stream header is six bytes long: one at 0 lets a block at 6 be taken without
                // length bytes before it.
                scanner.header_end = offset + 6;
            }
            if (scanner.found.size() >= most_found) {
                return true;
            }
        }
        // Reached only when every byte of the window is examined; the early returns above leave
        // `finished` unset.
        if (window.ended) {
            scanner.finished = true;
            if (!window.failed) {
                scanner.found.push_back(boundary{end, boundary_kind::end, true});
            }
        }
    } catch (const std::bad_alloc&) {
        scanner.finished = true;
        return false;
    }
    return true;
}

// Entries exactly at `offset` stay, so the block after that header can still lead back to it.
void scanner_forget_before(block_scanner& scanner, uint64_t offset) {
    while (!scanner.found.empty() && scanner.found.front().offset < offset) {
        scanner.found.pop_front();
    }
    while (!scanner.headers.empty() && scanner.headers.front() < offset) {
        scanner.headers.pop_front();
    }
}

void scanner_stop(block_scanner& scanner) {
    scanner.finished = true;
    // Swapping with an empty deque also releases the storage, which clear() need not do.
    std::deque<boundary>().swap(scanner.found);
    std::deque<uint64_t>().swap(scanner.headers);
}

