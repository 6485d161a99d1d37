#ifndef VLX_TESTS_SUPPORT_MEMORY_IO_H
#define VLX_TESTS_SUPPORT_MEMORY_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "io/cio.h"

// A CIO over a byte vector, for tests. Reads, writes, seeks, Tell, GetSize
// and Truncate behave as on a file: writes past the end grow the data
// (gaps are zero-filled), reads at the end return short counts, seeks
// outside 0..2^31-1 fail. Open/Create only record the name (Create also
// empties the data). Reads and writes can be made to fail for error tests.
class CMemoryIO : public CIO {
public:
    CMemoryIO() = default;
    explicit CMemoryIO(std::vector<uint8_t> data) : m_data(std::move(data)) {}

    int32_t Open(const char* name) override;
    int32_t Close() override;
    int32_t Read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t Write(const void* buffer, uint32_t count, uint32_t* bytes_written) override;
    int32_t Seek(int32_t distance, int32_t origin) override;
    int32_t Create(const char* name) override;
    int32_t Delete() override;
    int32_t Truncate() override;
    int32_t Tell() override;
    int32_t GetSize() override;
    int32_t GetName(char* buffer) override;

    std::vector<uint8_t>& Data() { return m_data; }
    const std::vector<uint8_t>& Data() const { return m_data; }

    // Every Read (Write) from now on fails with 1000 (1001) and moves
    // nothing once `after` more calls have succeeded; -1 turns it off.
    void FailReadsAfter(int32_t after) { m_readsLeft = after; }
    void FailWritesAfter(int32_t after) { m_writesLeft = after; }

    uint32_t ReadCalls() const { return m_readCalls; }
    uint32_t WriteCalls() const { return m_writeCalls; }

private:
    std::vector<uint8_t> m_data;
    uint32_t m_position = 0;
    std::string m_name;
    int32_t m_readsLeft = -1;
    int32_t m_writesLeft = -1;
    uint32_t m_readCalls = 0;
    uint32_t m_writeCalls = 0;
};

#endif
