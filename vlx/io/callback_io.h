#ifndef VLX_IO_CALLBACK_IO_H
#define VLX_IO_CALLBACK_IO_H

#include <cstdint>

#include "io/cio.h"

// The caller's functions behind a file: the same four a library user hands
// over, with the pointer they are called with. Any of them may be null;
// the operations that need a missing one fail.
struct IOCallbacks {
    int64_t (*read)(void* user, void* buffer, int64_t size) = nullptr;
    int32_t (*seek)(void* user, int64_t offset) = nullptr;
    int64_t (*size)(void* user) = nullptr;
    int64_t (*write)(void* user, const void* data, int64_t size) = nullptr;
    void* user = nullptr;
};

// CIO for reading over caller callbacks, so that the container reader runs
// unchanged on bytes the caller delivers. Every callback result is
// checked: a read that reports more than asked or a negative count, a seek
// that fails and a size that is negative or past what a 32-bit position
// addresses are failures (Read gives 1000, the others -1), and the bytes
// counted as read are only those the callback said it delivered. A short
// read is asked again until the count is met or the callback reports the
// end. The position is kept here and handed to the callback as an
// absolute offset. Writing, creating and cutting are refused.
class CCallbackIO : public CIO {
public:
    explicit CCallbackIO(const IOCallbacks& callbacks) : callbacks_(callbacks) {}

    int32_t Open(const char*) override { return -1; }
    int32_t Close() override { return 0; }
    int32_t Read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t Write(const void*, uint32_t, uint32_t* bytes_written) override;
    int32_t Seek(int32_t distance, int32_t origin) override;
    int32_t Create(const char*) override { return -1; }
    int32_t Delete() override { return -1; }
    int32_t Truncate() override { return -1; }
    int32_t Tell() override { return static_cast<int32_t>(position_); }
    int32_t GetSize() override;
    // The name is empty.
    int32_t GetName(char* buffer) override;

private:
    IOCallbacks callbacks_;
    int64_t position_ = 0;
    // After a failed seek the caller's position is unknown; the next read
    // seeks again first.
    bool needs_seek_ = true;
};

#endif
