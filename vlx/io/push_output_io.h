#ifndef VLX_IO_PUSH_OUTPUT_IO_H
#define VLX_IO_PUSH_OUTPUT_IO_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/callback_io.h"
#include "io/cio.h"

// CIO for writing a file through a caller's write and seek callbacks alone.
// The container writer reads back what it wrote (the header before it
// completes it, the last bytes before it decides on a terminator) and the
// tag writer reads, cuts and rewrites the end; a write-only sink cannot
// answer those. So the first HEAD_BYTES of the file are kept as a copy, and
// the last bytes stay here, not yet handed over, until more than twice
// HOLD_BYTES wait: everything but the last HOLD_BYTES then goes out. Reads
// are answered from those two copies (1000 for any other range), a cut is
// possible within the held end, and writes in front of it go out at once
// through a seek. Flush() hands over the rest.
//
// Every callback result is checked: a write that does not return its size
// or a seek that fails is a write error (1001), and every later write and
// Flush() fails the same way. Positions stay below 2^31.
class CPushOutputIO : public CIO {
public:
    static constexpr int32_t HEAD_BYTES = 64;
    static constexpr int32_t HOLD_BYTES = 65536;

    explicit CPushOutputIO(const IOCallbacks& callbacks) : callbacks_(callbacks) {}

    int32_t Open(const char*) override { return -1; }
    int32_t Close() override { return 0; }
    int32_t Read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t Write(const void* buffer, uint32_t count, uint32_t* bytes_written) override;
    int32_t Seek(int32_t distance, int32_t origin) override;
    int32_t Create(const char*) override { return -1; }
    int32_t Delete() override { return -1; }
    // Cuts at the position when that lies in the held end, else -1.
    int32_t Truncate() override;
    int32_t Tell() override { return static_cast<int32_t>(position_); }
    // -1 once the file has grown past 2^31 - 1 bytes.
    int32_t GetSize() override;
    int32_t GetName(char* buffer) override;

    // Hands every held byte over; 0 or 1001.
    int32_t Flush();

private:
    int64_t Size() const { return handed_ + static_cast<int64_t>(held_.size()); }
    // Writes `count` bytes at file offset `offset` through the callbacks.
    int32_t HandOver(int64_t offset, const unsigned char* data, int64_t count);
    // Hands over all held bytes but the last `keep`.
    int32_t HandOverHeld(std::size_t keep);

    IOCallbacks callbacks_;
    unsigned char head_[HEAD_BYTES] = {};
    int64_t handed_ = 0;                // bytes already given to the callbacks
    std::vector<unsigned char> held_;  // the file from handed_ on
    int64_t position_ = 0;
    int64_t caller_position_ = 0;  // where the caller's file stands (it starts empty)
    bool failed_ = false;
};

#endif
