/*
 * Presents a write-only pair of callbacks as a file that can be read back, sought and cut. Write
 * splits its data at handed_: bytes before it go straight to HandOver, bytes from it on wait in
 * held_, and the file's first bytes are also copied to head_. Read answers from head_ or held_
 * alone. HandOverHeld moves the border forward when held_ grows too long, and Flush must come last
 * to empty it.
 */
#include "io/push_output_io.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/error_codes.h"

namespace {

constexpr int64_t MAX_POSITION = 0x7FFFFFFF;

}  // namespace

int32_t CPushOutputIO::Read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    if (bytes_read) *bytes_read = 0;
    if (buffer == nullptr && count > 0) return ERROR_IO_READ;
    const int64_t available = std::max<int64_t>(0, Size() - position_);
    const int64_t wanted = std::min<int64_t>(count, available);
    if (wanted == 0) return ERROR_SUCCESS;
    // The whole range must lie in one copy. With handed_ at 70000, 64 bytes at 0 come from head_,
    // but 65 bytes at 0 are refused.
    if (position_ + wanted <= HEAD_BYTES) {
        std::memcpy(buffer, head_ + position_, static_cast<size_t>(wanted));
    } else if (position_ >= handed_) {
        std::memcpy(buffer, held_.data() + (position_ - handed_), static_cast<size_t>(wanted));
    } else {
        return ERROR_IO_READ;
    }
    position_ += wanted;
    if (bytes_read) *bytes_read = static_cast<uint32_t>(wanted);
    return ERROR_SUCCESS;
}

int32_t CPushOutputIO::Write(const void* buffer, uint32_t count, uint32_t* bytes_written) {
    if (bytes_written) *bytes_written = 0;
    if (failed_ || (buffer == nullptr && count > 0)) return ERROR_IO_WRITE;
    if (position_ + count > MAX_POSITION) return ERROR_IO_WRITE;
    const unsigned char* data = static_cast<const unsigned char*>(buffer);
    if (position_ < HEAD_BYTES) {
        const int64_t copied = std::min<int64_t>(count, HEAD_BYTES - position_);
        std::memcpy(head_ + position_, data, static_cast<size_t>(copied));
    }
    int64_t done = 0;
    // A write can straddle the border. With handed_ 70000, position_ 69990 and count 30, 10 bytes
    // go out here and the other 20 land at index 0 of held_.
    if (position_ < handed_) {
        // In front of the held end: out at once.
        done = std::min<int64_t>(count, handed_ - position_);
        if (HandOver(position_, data, done) != ERROR_SUCCESS) return ERROR_IO_WRITE;
    }
    if (done < count) {
        const size_t at = static_cast<size_t>(position_ + done - handed_);
        const size_t rest = static_cast<size_t>(count - done);
        try {
            // Grows only when the write passes the end, so overwriting held bytes keeps those that
            // follow.
            if (held_.size() < at + rest) held_.resize(at + rest);
        } catch (const std::bad_alloc&) {
            return ERROR_IO_WRITE;
        }
        std::memcpy(held_.data() + at, data + done, rest);
    }
    position_ += count;
    // At 131073 held bytes, 65537 go out and 65536 stay. Waiting for twice the kept length spares
    // small writes a callback and an erase each time.
    if (held_.size() > 2 * static_cast<size_t>(HOLD_BYTES) &&
        HandOverHeld(static_cast<size_t>(HOLD_BYTES)) != ERROR_SUCCESS)
        return ERROR_IO_WRITE;
    if (bytes_written) *bytes_written = count;
    return ERROR_SUCCESS;
}

int32_t CPushOutputIO::Seek(int32_t distance, int32_t origin) {
    int64_t base = 0;
    switch (origin) {
    case SEEK_FROM_START: base = 0; break;
    case SEEK_FROM_CURRENT: base = position_; break;
    case SEEK_FROM_END: base = Size(); break;
    default: return ERROR_UNDEFINED;
    }
    // Added in 64 bits, so the sum cannot wrap before it is checked.
    const int64_t target = base + distance;
    // A position past the end would leave a gap no write fills.
    if (target < 0 || target > Size() || target > MAX_POSITION) return ERROR_UNDEFINED;
    position_ = target;
    return ERROR_SUCCESS;
}

int32_t CPushOutputIO::Truncate() {
    // Bytes already handed over cannot be taken back through a seek and a write. Cutting exactly
    // at handed_ is allowed and empties held_. Old bytes may remain in head_, but Read stops at
    // Size().
    if (position_ < handed_) return ERROR_UNDEFINED;
    held_.resize(static_cast<size_t>(position_ - handed_));
    return ERROR_SUCCESS;
}

int32_t CPushOutputIO::GetSize() {
    const int64_t size = Size();
    return size > MAX_POSITION ? ERROR_UNDEFINED : static_cast<int32_t>(size);
}

int32_t CPushOutputIO::GetName(char* buffer) {
    if (buffer) buffer[0] = '\0';
    return ERROR_SUCCESS;
}

int32_t CPushOutputIO::Flush() { return failed_ ? ERROR_IO_WRITE : HandOverHeld(0); }

int32_t CPushOutputIO::HandOver(int64_t offset, const unsigned char* data, int64_t count) {
    if (failed_) return ERROR_IO_WRITE;
    if (count == 0) return ERROR_SUCCESS;
    // Output written strictly in order never needs the seek callback, so a null one fails only
    // when an offset differs from where the last write ended.
    if (caller_position_ != offset) {
        if (callbacks_.seek == nullptr || callbacks_.seek(callbacks_.user, offset) != 0) {
            failed_ = true;
            return ERROR_IO_WRITE;
        }
        caller_position_ = offset;
    }
    if (callbacks_.write == nullptr || callbacks_.write(callbacks_.user, data, count) != count) {
        // After a short write the caller's position is unknown, so the failure is permanent.
        failed_ = true;
        return ERROR_IO_WRITE;
    }
    caller_position_ = offset + count;
    return ERROR_SUCCESS;
}

int32_t CPushOutputIO::HandOverHeld(std::size_t keep) {
    if (held_.size() <= keep) return ERROR_SUCCESS;
    const size_t count = held_.size() - keep;
    if (HandOver(handed_, held_.data(), static_cast<int64_t>(count)) != ERROR_SUCCESS)
        return ERROR_IO_WRITE;
    // Dropped only after the callbacks took them. handed_ rises by the same count, which leaves
    // Size() and every position unchanged.
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    handed_ += static_cast<int64_t>(count);
    return ERROR_SUCCESS;
}
