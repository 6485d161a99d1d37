#include "codec/bits/unbit_array_base.h"

#include <cstring>
#include <new>

#include "io/cio.h"
#include "io/error_codes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the window holds the file's little-endian words as they are");

CUnBitArrayBase::~CUnBitArrayBase() = default;

int32_t CUnBitArrayBase::Init(CIO* file, int32_t size_bytes, int32_t version) {
    if (file == nullptr || size_bytes < MIN_BUFFER_BYTES) return ERROR_BAD_PARAMETER;
    const uint32_t elements = static_cast<uint32_t>(size_bytes) / 4u;
    // Two zero guard words behind the window: word pairs are read whole.
    uint32_t* buffer = new (std::nothrow) uint32_t[elements + 2u]();
    if (buffer == nullptr) return ERROR_INSUFFICIENT_MEMORY;
    m_buffer.reset(buffer);
    m_file = file;
    m_version = version;
    m_elements = elements;
    m_bytes = elements * 4u;
    m_bits = elements * 32u;
    m_bitIndex = 0;
    return ERROR_SUCCESS;
}

// Reads `count` bytes at the file's position into `target`; a short read
// leaves the rest as it was.
static int32_t ReadInto(CIO* file, void* target, uint32_t count) {
    if (file == nullptr) return ERROR_IO_READ;
    if (count == 0) return ERROR_SUCCESS;
    uint32_t got = 0;
    return file->Read(target, count, &got) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_IO_READ;
}

int32_t CUnBitArrayBase::RefillBuffer() {
    // The window and the file are set together by Init.
    if (!m_buffer) return ERROR_IO_READ;
    CIO* file = m_file;

    const uint32_t word = m_bitIndex >> 5;
    const uint32_t keepFrom = word > 0 ? word - 1u : 0u;
    if (m_windowPosition >= 0) m_windowPosition += static_cast<int64_t>(keepFrom) * 4;
    if (keepFrom < m_elements) {
        const uint32_t kept = m_elements - keepFrom;
        std::memmove(m_buffer.get(), m_buffer.get() + keepFrom, kept * 4u);
        m_bitIndex -= keepFrom * 32u;
        const int32_t read = ReadInto(file, m_buffer.get() + kept, (m_elements - kept) * 4u);
        if (read != ERROR_SUCCESS) m_windowPosition = -1;
        return read;
    }

    // The index has run past the window: the words in between are still in
    // the file and are dropped by reading over them.
    uint32_t skip = (keepFrom - m_elements) * 4u;
    m_bitIndex -= keepFrom * 32u;
    while (skip > 0) {
        const uint32_t chunk = skip < m_bytes ? skip : m_bytes;
        uint32_t got = 0;
        if (file->Read(m_buffer.get(), chunk, &got) != ERROR_SUCCESS) {
            m_windowPosition = -1;
            return ERROR_IO_READ;
        }
        if (got < chunk) {
            m_windowPosition = -1;
            break;
        }
        skip -= chunk;
    }
    return ReadInto(file, m_buffer.get(), m_bytes);
}

int32_t CUnBitArrayBase::SeekAndFill(int32_t file_position, uint32_t bit_index) {
    if (!m_buffer) return ERROR_IO_READ;
    CIO* file = m_file;
    m_bitIndex = bit_index;
    m_windowPosition = -1;
    if (file_position != -1 && file->Seek(file_position, SEEK_FROM_START) != ERROR_SUCCESS) {
        return ERROR_IO_READ;
    }
    const int32_t read = ReadInto(file, m_buffer.get(), m_bytes);
    if (file_position != -1 && read == ERROR_SUCCESS) m_windowPosition = file_position;
    return read;
}

uint32_t CUnBitArrayBase::DecodeBits(uint32_t bits) {
    if (bits == 0 || bits > 32 || !m_buffer) return 0;
    // Written so that no index, however wild, can wrap past the test.
    if (m_bitIndex >= m_bits - bits) RefillBuffer();
    const uint32_t value = static_cast<uint32_t>(PeekPair() >> (64u - bits));
    m_bitIndex += bits;
    return value;
}
