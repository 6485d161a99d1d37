/*
 * Serves reads and seeks from the caller's callbacks, with position_ as the record of where the
 * next byte comes from. Read and Seek share needs_seek_: while it is set, Read first moves the
 * callback to position_. The flag starts set, so even a first read seeks.
 */
#include "io/callback_io.h"

#include <cstring>

#include "io/error_codes.h"

namespace {

constexpr int64_t MAX_POSITION = 0x7FFFFFFF;

}  // namespace

int32_t CCallbackIO::Read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    if (bytes_read) *bytes_read = 0;
    if (callbacks_.read == nullptr || (buffer == nullptr && count > 0)) return ERROR_IO_READ;
    if (needs_seek_) {
        if (callbacks_.seek == nullptr || callbacks_.seek(callbacks_.user, position_) != 0)
            return ERROR_IO_READ;
        needs_seek_ = false;
    }
    uint32_t done = 0;
    while (done < count) {
        const int64_t wanted = count - done;
        const int64_t got =
            callbacks_.read(callbacks_.user, static_cast<unsigned char*>(buffer) + done, wanted);
        if (got < 0 || got > wanted) {
            // What the callback left in the buffer is not taken; its
            // position is no longer known either.
            needs_seek_ = true;
            // If 100 bytes are wanted and the callback gives 60, then -1, the caller gets 60 with
            // the error, and the next read seeks to just after those 60.
            if (bytes_read) *bytes_read = done;
            return ERROR_IO_READ;
        }
        // The end of the data is a success with a short count, so callers must compare bytes_read
        // with count.
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
        position_ += got;
    }
    if (bytes_read) *bytes_read = done;
    return ERROR_SUCCESS;
}

int32_t CCallbackIO::Write(const void*, uint32_t, uint32_t* bytes_written) {
    if (bytes_written) *bytes_written = 0;
    return ERROR_IO_WRITE;
}

int32_t CCallbackIO::Seek(int32_t distance, int32_t origin) {
    int64_t base = 0;
    switch (origin) {
    case SEEK_FROM_START: base = 0; break;
    case SEEK_FROM_CURRENT: base = position_; break;
    case SEEK_FROM_END: {
        const int32_t size = GetSize();
        if (size < 0) return ERROR_UNDEFINED;
        base = size;
        break;
    }
    default: return ERROR_UNDEFINED;
    }
    // Summed in 64 bits, so it cannot wrap before the range check: size 1000 and distance -44 give
    // 956.
    const int64_t target = base + distance;
    if (target < 0 || target > MAX_POSITION || callbacks_.seek == nullptr) return ERROR_UNDEFINED;
    if (callbacks_.seek(callbacks_.user, target) != 0) {
        // position_ keeps its old value, so the next read resumes there.
        needs_seek_ = true;
        return ERROR_UNDEFINED;
    }
    position_ = target;
    needs_seek_ = false;
    return ERROR_SUCCESS;
}

int32_t CCallbackIO::GetSize() {
    if (callbacks_.size == nullptr) return ERROR_UNDEFINED;
    const int64_t size = callbacks_.size(callbacks_.user);
    if (size < 0 || size > MAX_POSITION) return ERROR_UNDEFINED;
    return static_cast<int32_t>(size);
}

int32_t CCallbackIO::GetName(char* buffer) {
    if (buffer) buffer[0] = '\0';
    return ERROR_SUCCESS;
}
