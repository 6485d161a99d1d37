/*
 * Moves coded bits from a window of words to the file and handles the range coder's start, end and
 * less common byte shifts. A byte leaving the coder is held back until no carry can change it,
 * then settled into the window. Window writes mostly OR bits in, so each path that empties words
 * must also zero them. A write failure in the middle of a value is stored and returned by a later
 * call, so a caller has to check WriteOut after EndRangeEncoding.
 */
#include "codec/bit_array.h"

#include <cstring>

#include "io/cio.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the window is written to the file as little-endian words");

CBitArray::CBitArray(CIO* file)
    : m_words(new uint32_t[BUFFER_WORDS + 1]()), m_file(file) {}

// A short write counts as a failure. With nothing to write the call succeeds even without a file.
int32_t CBitArray::WriteWords(uint32_t count) {
    if (count == 0) return ERROR_SUCCESS;
    if (m_file == nullptr) return ERROR_IO_WRITE;
    uint32_t written = 0;
    const int32_t result = m_file->Write(m_words.get(), count * 4u, &written);
    if (result != ERROR_SUCCESS) return result;
    return written == count * 4u ? ERROR_SUCCESS : ERROR_IO_WRITE;
}

int32_t CBitArray::EncodeRawWord(uint32_t value) {
    const int32_t room = MakeRoom();
    if (room != ERROR_SUCCESS) return room;
    // At bit index 40 the top 24 bits of the value go into word 1 and the low 8 bits to the top of
    // word 2. A shift of 0 skips the second store, since shifting a 32-bit value by 32 is
    // undefined.
    const uint32_t word = m_coder.bitIndex >> 5;
    const uint32_t shift = m_coder.bitIndex & 31u;
    m_words[word] |= value >> shift;
    if (shift != 0) m_words[word + 1] |= value << (32u - shift);
    m_coder.bitIndex += 32;
    return ERROR_SUCCESS;
}

int32_t CBitArray::MakeRoomOutOfLine() { return MakeRoom(); }

// Bits 23 to 30 of low form the next byte. Below 0xFF it would absorb a later carry, so the bytes
// before it are final. With the carry bit set, the pending byte gains 1 and the held-back 0xFF
// bytes become 0x00. An exact 0xFF could still pass a carry on, so it is only counted. The mask
// then drops the byte taken and the carry bit.
void CBitArray::ShiftOneByte() {
    Coder& c = m_coder;
    if (c.low < 0x7F800000u) {
        Settle(c.pendingByte, false);
        c.pendingByte = c.low >> RANGE_SHIFT_BITS;
    } else if (c.low & RANGE_TOP_VALUE) {
        Settle(c.pendingByte + 1u, true);
        c.pendingByte = (c.low >> RANGE_SHIFT_BITS) & 0xFFu;
    } else {
        ++c.carryCount;
    }
    c.range <<= 8;
    c.low = (c.low << 8) & 0x7FFFFF00u;
}

void CBitArray::ShiftSettlingRun() {
    ShiftOneByte();
    if (m_coder.bitIndex <= FLUSH_BITS) return;
    // The run filled the window: hand the complete words over now, so the
    // rest of the value has its margin. A failure is reported with the
    // next result; the window is emptied either way.
    const uint32_t whole = m_coder.bitIndex >> 5;
    const int32_t result = WriteWords(whole);
    if (result != ERROR_SUCCESS && m_deferredError == ERROR_SUCCESS) m_deferredError = result;
    KeepPartialWord(whole);
}

// At bit index 72, whole is 2: word 2 moves to the front, words 1 and 2 are cleared and the index
// becomes 8. The clearing includes the partial word's old place, or later bits would be OR-ed onto
// stale ones.
void CBitArray::KeepPartialWord(uint32_t whole) {
    const bool partial = (m_coder.bitIndex & 31u) != 0;
    m_words[0] = partial ? m_words[whole] : 0u;
    std::memset(m_words.get() + 1, 0, whole * 4u);
    m_coder.bitIndex &= 31u;
}

// Aligning comes first because bytes are stored at byte boundaries. The zero in pendingByte is a
// placeholder, and it is the first byte the stretch puts out.
void CBitArray::BeginRangeEncoding() {
    AlignToByte();
    m_coder.low = 0;
    m_coder.range = RANGE_TOP_VALUE;
    m_coder.pendingByte = 0;
    m_coder.carryCount = 0;
}

void CBitArray::EndRangeEncoding() {
    while (m_coder.range <= RANGE_BOTTOM_VALUE) ShiftOneByte();
    // The range now exceeds 2^23, so rounding low up to the next multiple of 2^23 stays inside the
    // final interval. For low 0x12345678 top is 0x25, standing for 0x12800000. A top of 0x100
    // carries into the pending byte and is itself stored as 0.
    const uint32_t top = (m_coder.low >> RANGE_SHIFT_BITS) + 1u;
    if (top > 0xFFu) {
        Settle(m_coder.pendingByte + 1u, true);
    } else {
        Settle(m_coder.pendingByte, false);
    }
    // The last byte and the three zero bytes behind it go through the same
    // guarded path as a run of three.
    m_coder.carryCount = 3;
    Settle(top, true);
}

// A held-back run too long for the room left: bytes go in one at a time and
// every time the window fills it is written whole. Range-coded bytes are
// byte-aligned, so a full window holds only complete words.
void CBitArray::SettleThroughFile(uint32_t first, bool carry) {
    uint32_t count = m_coder.carryCount;
    m_coder.carryCount = 0;
    uint32_t byte = first;
    for (;;) {
        // Testing before each byte keeps the store inside the window. After a failed write the
        // window is still emptied and coding goes on; only the first error is kept.
        if (m_coder.bitIndex >= BUFFER_BITS) {
            const int32_t result = WriteWords(BUFFER_WORDS);
            if (result != ERROR_SUCCESS && m_deferredError == ERROR_SUCCESS) {
                m_deferredError = result;
            }
            std::memset(m_words.get(), 0, BUFFER_BYTES);
            m_coder.bitIndex = 0;
        }
        PutByte(byte);
        if (count == 0) break;
        --count;
        byte = carry ? 0x00u : 0xFFu;
    }
}

int32_t CBitArray::WriteOut(bool final) {
    // A stored error is returned once, before anything is written, and the window stays as it was.
    if (m_deferredError != ERROR_SUCCESS) {
        const int32_t error = m_deferredError;
        m_deferredError = ERROR_SUCCESS;
        return error;
    }
    const uint32_t whole = m_coder.bitIndex >> 5;
    if (final) {
        // A full window writes 4097 words here, which is why the array has one extra.
        const int32_t result = WriteWords(whole + 1u);
        if (result != ERROR_SUCCESS) return result;
        std::memset(m_words.get(), 0, (whole + 1u) * 4u);
        m_coder.bitIndex = 0;
        return ERROR_SUCCESS;
    }
    const int32_t result = WriteWords(whole);
    if (result != ERROR_SUCCESS) return result;
    if (whole != 0) KeepPartialWord(whole);
    return ERROR_SUCCESS;
}

// The bit index must already be on a byte boundary, because the division by 8 below drops odd
// bits.
int32_t CBitArray::AppendBytes(const uint8_t* bytes, uint32_t count) {
    if (m_deferredError != ERROR_SUCCESS) {
        const int32_t error = m_deferredError;
        m_deferredError = ERROR_SUCCESS;
        return error;
    }
    uint8_t* const window = WindowBytes();
    while (count > 0) {
        uint32_t position = m_coder.bitIndex >> 3;
        if (position >= BUFFER_BYTES) {
            const int32_t result = WriteWords(BUFFER_WORDS);
            if (result != ERROR_SUCCESS) return result;
            std::memset(m_words.get(), 0, BUFFER_BYTES);
            m_coder.bitIndex = 0;
            position = 0;
        }
        const uint32_t room = BUFFER_BYTES - position;
        const uint32_t n = count < room ? count : room;
        // The XOR turns stream order into little-endian word order: stream byte 0 goes to address
        // 3 and byte 5 to address 6.
        for (uint32_t i = 0; i < n; ++i) window[(position + i) ^ 3u] = bytes[i];
        m_coder.bitIndex += 8u * n;
        bytes += n;
        count -= n;
    }
    return ERROR_SUCCESS;
}
