#ifndef VLX_CONTAINER_FRAME_BYTE_SINK_H
#define VLX_CONTAINER_FRAME_BYTE_SINK_H

#include <cstdint>
#include <vector>

#include "io/cio.h"

// The output of a frame encoder that runs apart from the file: it collects
// the writer's words in memory. Only Write, Tell and GetSize do anything;
// the file operations fail as on a stream that is not open.
class CFrameByteSink : public CIO {
public:
    CFrameByteSink() = default;

    int32_t Open(const char*) override { return -1; }
    int32_t Close() override { return 0; }
    int32_t Read(void*, uint32_t, uint32_t* bytes_read) override;
    // Appends; 1001 when memory runs out (nothing appended).
    int32_t Write(const void* buffer, uint32_t count, uint32_t* bytes_written) override;
    int32_t Seek(int32_t, int32_t) override { return -1; }
    int32_t Create(const char*) override { return -1; }
    int32_t Delete() override { return -1; }
    int32_t Truncate() override { return -1; }
    int32_t Tell() override { return static_cast<int32_t>(m_bytes.size()); }
    int32_t GetSize() override { return static_cast<int32_t>(m_bytes.size()); }
    int32_t GetName(char* buffer) override;

    // The collected bytes; the caller may take them (swap) and Clear.
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    void Clear() { m_bytes.clear(); }

private:
    std::vector<uint8_t> m_bytes;
};

#endif
