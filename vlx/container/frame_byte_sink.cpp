/*
 * Collects written bytes in a growing memory buffer and refuses reads.
 */
#include "container/frame_byte_sink.h"

#include <new>

#include "io/error_codes.h"

int32_t CFrameByteSink::Read(void*, uint32_t, uint32_t* bytes_read) {
    if (bytes_read) *bytes_read = 0;
    return ERROR_IO_READ;
}

int32_t CFrameByteSink::Write(const void* buffer, uint32_t count, uint32_t* bytes_written) {
    if (bytes_written) *bytes_written = 0;
    // Tested before the null check, so an empty write succeeds even without a buffer.
    if (count == 0) return ERROR_SUCCESS;
    if (buffer == nullptr) return ERROR_IO_WRITE;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    try {
        // If growing the vector throws, its contents stay as they were and the reported count
        // remains 0.
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        return ERROR_IO_WRITE;
    }
    if (bytes_written) *bytes_written = count;
    return ERROR_SUCCESS;
}

int32_t CFrameByteSink::GetName(char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
