/*
 * Keeps a file's contents in a vector with one position shared by reads, writes and seeks. Both
 * transfer calls count themselves first, then consult their failure countdown, and move the
 * position only on success. The position may lie past the end of the data but stays within
 * 0..2^31-1, so Tell can return it as a signed value.
 */
#include "memory_io.h"

#include <cstring>

#include "io/error_codes.h"

int32_t CMemoryIO::Open(const char* name) {
    m_name = name ? name : "";
    m_position = 0;
    return ERROR_SUCCESS;
}

// Data, name and position outlive the close, so a test can still inspect them.
int32_t CMemoryIO::Close() { return ERROR_SUCCESS; }

int32_t CMemoryIO::Read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    ++m_readCalls;
    if (bytes_read) *bytes_read = 0;
    // The countdown stops at 0, so failures persist until it is set again; a negative value is
    // never decremented.
    if (m_readsLeft == 0) return ERROR_IO_READ;
    if (m_readsLeft > 0) --m_readsLeft;
    uint32_t available = 0;
    // After a seek past the end the subtraction would wrap to a huge count, so available stays 0
    // there.
    if (m_position < m_data.size()) available = static_cast<uint32_t>(m_data.size() - m_position);
    const uint32_t n = count < available ? count : available;
    if (n) std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    if (bytes_read) *bytes_read = n;
    return ERROR_SUCCESS;
}

int32_t CMemoryIO::Write(const void* buffer, uint32_t count, uint32_t* bytes_written) {
    ++m_writeCalls;
    if (bytes_written) *bytes_written = 0;
    if (m_writesLeft == 0) return ERROR_IO_WRITE;
    if (m_writesLeft > 0) --m_writesLeft;
    // The 64-bit sum cannot wrap, so an oversized count is refused before the vector is resized.
    const uint64_t end = static_cast<uint64_t>(m_position) + count;
    if (end > 0x7FFFFFFFu) return ERROR_IO_WRITE;
    if (end > m_data.size()) m_data.resize(static_cast<size_t>(end));
    if (count) std::memcpy(m_data.data() + m_position, buffer, count);
    m_position = static_cast<uint32_t>(end);
    if (bytes_written) *bytes_written = count;
    return ERROR_SUCCESS;
}

int32_t CMemoryIO::Seek(int32_t distance, int32_t origin) {
    int64_t base;
    switch (origin) {
    case SEEK_FROM_START: base = 0; break;
    case SEEK_FROM_CURRENT: base = m_position; break;
    case SEEK_FROM_END: base = static_cast<int64_t>(m_data.size()); break;
    default: return ERROR_UNDEFINED;
    }
    // The distance is added for each origin: with 100 bytes of data, -32 from the end gives 68. A
    // refused target leaves the position alone.
    const int64_t target = base + distance;
    if (target < 0 || target > 0x7FFFFFFF) return ERROR_UNDEFINED;
    m_position = static_cast<uint32_t>(target);
    return ERROR_SUCCESS;
}

int32_t CMemoryIO::Create(const char* name) {
    m_name = name ? name : "";
    m_data.clear();
    m_position = 0;
    return ERROR_SUCCESS;
}

int32_t CMemoryIO::Delete() {
    m_data.clear();
    m_position = 0;
    return ERROR_SUCCESS;
}

int32_t CMemoryIO::Truncate() {
    // Only shrinks; a position past the end leaves the size as it is.
    if (m_position < m_data.size()) m_data.resize(m_position);
    return ERROR_SUCCESS;
}

int32_t CMemoryIO::Tell() { return static_cast<int32_t>(m_position); }

int32_t CMemoryIO::GetSize() { return static_cast<int32_t>(m_data.size()); }

int32_t CMemoryIO::GetName(char* buffer) {
    // The caller's buffer needs room for the name and its terminator, at most 4096 bytes; longer
    // names are cut.
    const size_t n = m_name.size() < 4095 ? m_name.size() : 4095;
    std::memcpy(buffer, m_name.data(), n);
    buffer[n] = '\0';
    return ERROR_SUCCESS;
}
