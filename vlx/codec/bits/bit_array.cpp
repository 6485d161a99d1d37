#include "codec/bits/bit_array.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/cio.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the window is written to the file as little-endian words");

CBitArray::CBitArray(CIO* file)
    : m_words(new uint32_t[BUFFER_WORDS + 1]()), m_file(file) {}

int32_t CBitArray::WriteWords(uint32_t count) {
    if (count == 0) return ERROR_SUCCESS;
    if (m_file == nullptr) return ERROR_IO_WRITE;
    uint32_t written = 0;
    const int32_t result = m_file->Write(m_words.get(), count * 4u, &written);
    if (result != ERROR_SUCCESS) return result;
    return written == count * 4u ? ERROR_SUCCESS : ERROR_IO_WRITE;
}

int32_t CBitArray::EncodeRawWord(uint32_t value) {
    LogCheck(m_coder.bitIndex >> 3);
    const int32_t room = MakeRoom();
    if (room != ERROR_SUCCESS) return room;
    const uint32_t word = m_coder.bitIndex >> 5;
    const uint32_t shift = m_coder.bitIndex & 31u;
    m_words[word] |= value >> shift;
    if (shift != 0) m_words[word + 1] |= value << (32u - shift);
    m_coder.bitIndex += 32;
    return ERROR_SUCCESS;
}

int32_t CBitArray::MakeRoomOutOfLine() { return MakeRoom(); }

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
    LogCheck(m_coder.bitIndex >> 3);
    if (m_coder.bitIndex <= FLUSH_BITS) return;
    // The run filled the window: hand the complete words over now, so the
    // rest of the value has its margin. A failure is reported with the
    // next result; the window is emptied either way.
    const uint32_t whole = m_coder.bitIndex >> 5;
    const int32_t result = WriteWords(whole);
    if (result != ERROR_SUCCESS && m_deferredError == ERROR_SUCCESS) m_deferredError = result;
    KeepPartialWord(whole);
}

void CBitArray::KeepPartialWord(uint32_t whole) {
    const bool partial = (m_coder.bitIndex & 31u) != 0;
    m_words[0] = partial ? m_words[whole] : 0u;
    std::memset(m_words.get() + 1, 0, whole * 4u);
    m_coder.bitIndex &= 31u;
    MoveCheckLog(whole * 4u);
}

void CBitArray::BeginRangeEncoding() {
    AlignToByte();
    m_coder.low = 0;
    m_coder.range = RANGE_TOP_VALUE;
    m_coder.pendingByte = 0;
    m_coder.carryCount = 0;
}

void CBitArray::EndRangeEncoding() {
    while (m_coder.range <= RANGE_BOTTOM_VALUE) ShiftOneByte();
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
        if (m_coder.bitIndex >= BUFFER_BITS) {
            const int32_t result = WriteWords(BUFFER_WORDS);
            if (result != ERROR_SUCCESS && m_deferredError == ERROR_SUCCESS) {
                m_deferredError = result;
            }
            std::memset(m_words.get(), 0, BUFFER_BYTES);
            m_coder.bitIndex = 0;
            MoveCheckLog(BUFFER_BYTES);
        }
        PutByte(byte);
        if (count == 0) break;
        --count;
        byte = carry ? 0x00u : 0xFFu;
    }
}

int32_t CBitArray::WriteOut(bool final) {
    if (m_deferredError != ERROR_SUCCESS) {
        const int32_t error = m_deferredError;
        m_deferredError = ERROR_SUCCESS;
        return error;
    }
    const uint32_t whole = m_coder.bitIndex >> 5;
    if (final) {
        const int32_t result = WriteWords(whole + 1u);
        if (result != ERROR_SUCCESS) return result;
        std::memset(m_words.get(), 0, (whole + 1u) * 4u);
        m_coder.bitIndex = 0;
        MoveCheckLog((whole + 1u) * 4u);
        return ERROR_SUCCESS;
    }
    const int32_t result = WriteWords(whole);
    if (result != ERROR_SUCCESS) return result;
    if (whole != 0) KeepPartialWord(whole);
    return ERROR_SUCCESS;
}

void CBitArray::StartCheckLog() {
    m_checkLogBase = 0;
    m_checkLogBroken = false;
    try {
        m_checkLog.assign(CHECK_LOG_BYTES, 0);
        m_checkBits.assign(CHECK_LOG_BYTES / 8u + 1u, 0);
        m_loggingChecks = true;
    } catch (const std::bad_alloc&) {
        m_loggingChecks = false;
        m_checkLogBroken = true;
    }
}

// Eight log bytes (each 0 or 1) become eight bits at once: the multiply
// gathers byte k's low bit into bit 56 + k.
void CBitArray::FoldCheckLog(uint32_t count) {
    uint32_t p = 0;
    for (; p + 8 <= count; p += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, m_checkLog.data() + p, 8);
        if (bytes == 0) continue;
        const uint32_t bits = static_cast<uint32_t>((bytes * 0x0102040810204080ull) >> 56);
        const uint32_t position = m_checkLogBase + p;
        const uint32_t shifted = bits << (position & 7u);
        m_checkBits[position >> 3] |= static_cast<uint8_t>(shifted);
        if (shifted > 0xFFu) m_checkBits[(position >> 3) + 1] |= static_cast<uint8_t>(shifted >> 8);
    }
    for (; p < count; ++p) {
        if (m_checkLog[p] == 0) continue;
        const uint32_t position = m_checkLogBase + p;
        m_checkBits[position >> 3] |= static_cast<uint8_t>(1u << (position & 7u));
    }
}

void CBitArray::MoveCheckLog(uint32_t bytes) {
    if (!m_loggingChecks || bytes == 0) return;
    const size_t needed = (static_cast<size_t>(m_checkLogBase) + bytes + CHECK_LOG_BYTES) / 8u + 1u;
    if (m_checkBits.size() < needed) {
        try {
            m_checkBits.resize(needed < 2 * m_checkBits.size() ? 2 * m_checkBits.size() : needed, 0);
        } catch (const std::bad_alloc&) {
            m_loggingChecks = false;
            m_checkLogBroken = true;
            return;
        }
    }
    const uint32_t moved = bytes < CHECK_LOG_BYTES ? bytes : CHECK_LOG_BYTES;
    FoldCheckLog(moved);
    std::memmove(m_checkLog.data(), m_checkLog.data() + moved, CHECK_LOG_BYTES - moved);
    std::memset(m_checkLog.data() + (CHECK_LOG_BYTES - moved), 0, moved);
    m_checkLogBase += bytes;
}

bool CBitArray::TakeCheckLog(uint32_t stream_bytes, std::vector<uint8_t>& checks) {
    const bool complete = m_loggingChecks && !m_checkLogBroken &&
                          stream_bytes + 1u >= m_checkLogBase &&
                          stream_bytes + 1u - m_checkLogBase <= CHECK_LOG_BYTES &&
                          m_checkBits.size() > stream_bytes / 8u;
    if (complete) {
        FoldCheckLog(stream_bytes + 1u - m_checkLogBase);
        m_checkBits.resize(stream_bytes / 8u + 1u);
        checks.swap(m_checkBits);
    }
    m_checkBits.clear();
    m_loggingChecks = false;
    return complete;
}

namespace {

// The first set bit of `bits` at `from` or later, below `end`; `end` when
// there is none.
uint32_t NextCheck(const uint8_t* bits, uint32_t from, uint32_t end) {
    uint32_t p = from;
    while (p < end && (p & 7u) != 0) {
        if ((bits[p >> 3] >> (p & 7u)) & 1u) return p;
        ++p;
    }
    while (p < end && bits[p >> 3] == 0) p += 8;
    while (p < end) {
        if ((bits[p >> 3] >> (p & 7u)) & 1u) return p;
        ++p;
    }
    return end;
}

}  // namespace

// A check hands over the whole words once more than FLUSH_BITS are
// pending; a byte that meets a full window sends the window first. Between
// the two the bytes are copied in runs.
int32_t CBitArray::AppendBytes(const uint8_t* bytes, uint32_t count, const uint8_t* checks) {
    if (m_deferredError != ERROR_SUCCESS) {
        const int32_t error = m_deferredError;
        m_deferredError = ERROR_SUCCESS;
        return error;
    }
    constexpr uint32_t FLUSHING_BYTES = FLUSH_BITS / 8u + 1u;
    uint8_t* const window = WindowBytes();
    uint32_t i = 0;
    while (i < count) {
        uint32_t position = m_coder.bitIndex >> 3;
        if (position >= BUFFER_BYTES) {
            const int32_t result = WriteWords(BUFFER_WORDS);
            if (result != ERROR_SUCCESS) return result;
            std::memset(m_words.get(), 0, BUFFER_BYTES);
            m_coder.bitIndex = 0;
            position = 0;
        }
        uint32_t next_check = count;
        if (checks != nullptr) {
            const uint32_t from = position >= FLUSHING_BYTES ? i : i + (FLUSHING_BYTES - position);
            if (from < count) next_check = NextCheck(checks, from, count);
        }
        if (next_check == i) {
            const uint32_t whole = m_coder.bitIndex >> 5;
            const int32_t result = WriteWords(whole);
            if (result != ERROR_SUCCESS) return result;
            KeepPartialWord(whole);
            continue;
        }
        uint32_t limit = i + (BUFFER_BYTES - position);
        if (next_check < limit) limit = next_check;
        if (count < limit) limit = count;
        // Byte by byte up to a word boundary, then whole words (stream
        // bytes are big-endian within their word).
        uint32_t k = i;
        uint32_t at = position;
        for (; k < limit && (at & 3u) != 0; ++k, ++at) window[at ^ 3u] = bytes[k];
        for (; k + 4 <= limit; k += 4, at += 4) {
            uint32_t word;
            std::memcpy(&word, bytes + k, 4);
            m_words[at >> 2] = __builtin_bswap32(word);
        }
        for (; k < limit; ++k, ++at) window[at ^ 3u] = bytes[k];
        m_coder.bitIndex += 8u * (limit - i);
        i = limit;
    }
    return ERROR_SUCCESS;
}
