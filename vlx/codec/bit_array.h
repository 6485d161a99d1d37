#ifndef VLX_CODEC_BIT_ARRAY_H
#define VLX_CODEC_BIT_ARRAY_H

#include <cstdint>
#include <memory>

#include "codec/residual_state.h"
#include "codec/residual_tables.h"
#include "io/error_codes.h"

class CIO;

// Writer of the compressed bitstream: raw 32-bit words and range-coded
// residuals, collected in a 16384-byte window of 32-bit words and handed to
// the file a window at a time.
//
// Stream layout: bits run from the most significant bit of word 0 down,
// then word 1, ... Each word is stored little-endian, so stream byte n sits
// at file offset start + 4 * (n / 4) + (3 - n % 4).
//
// Residual code (per value x with state {k, kSum}): fold x to n; the top
// part n >> (k - 1) is range-coded as one of 63 overflow symbols (or the
// escape 63 followed by n's bit count in 5 bits, after which all of n is
// the remainder); the remainder follows as uniform bits, at most 16 per
// coding step.
//
// Limit: |x| must be below 2^30. EncodeResidual refuses larger values with
// ERROR_BAD_PARAMETER, writes nothing and leaves the state untouched; the
// reader treats a decoded value outside the same limit the same way (it
// yields 0 and keeps its state), so both sides stay in step.
class CBitArray {
public:
    static constexpr uint32_t BUFFER_WORDS = 4096;
    static constexpr uint32_t BUFFER_BYTES = BUFFER_WORDS * 4;
    static constexpr uint32_t BUFFER_BITS = BUFFER_BYTES * 8;
    // Past this many pending bits the next value first flushes the window;
    // that leaves a 16-byte margin, more than one value needs apart from a
    // long held-back run, which is settled through the file when needed.
    static constexpr uint32_t FLUSH_BITS = BUFFER_BITS - 128;

    // `file` is borrowed and receives the complete words.
    explicit CBitArray(CIO* file);
    CBitArray(const CBitArray&) = delete;
    CBitArray& operator=(const CBitArray&) = delete;

    // Appends the 32 bits of `value`, most significant first, at any bit
    // position. Returns 0, or the file's write error (nothing appended).
    int32_t EncodeRawWord(uint32_t value);

    // Range-codes one residual and advances `state`. Returns 0, the file's
    // write error, or ERROR_BAD_PARAMETER for |value| >= 2^30. Only valid
    // between BeginRangeEncoding and EndRangeEncoding.
    inline int32_t EncodeResidual(int32_t value, ResidualState& state);

    // Rounds the bit index up to a whole byte.
    void AlignToByte() { m_bitIndex = (m_bitIndex + 7u) & ~7u; }

    // k = 10, kSum = 16384.
    void ResetState(ResidualState& state) { ResetResidualState(state); }

    // Aligns and starts a range-coded stretch.
    void BeginRangeEncoding();

    // Flushes the range coder: the stretch ends on a byte boundary after
    // which a decoder that reads ahead finds three zero bytes of its own.
    void EndRangeEncoding();

    // Not final: writes the complete words and keeps the partial one at the
    // front. Final: also writes the partial word, padded with zero bits (a
    // whole zero word when the index is on a word boundary), and empties
    // the window. Returns 0 or the file's write error.
    int32_t WriteOut(bool final = false);

    // Pending bits in the window; with the file's Tell it locates the next
    // bit in the file (Tell + GetBitIndex() / 8 once aligned).
    uint32_t GetBitIndex() const { return m_bitIndex; }

private:
    inline int32_t MakeRoom();
    inline void PutByte(uint32_t byte);
    inline void Settle(uint32_t first, bool carry);
    void SettleThroughFile(uint32_t first, bool carry);
    int32_t WriteWords(uint32_t count);
    inline void Normalize();
    inline void EncodeSymbol(uint32_t symbol);
    inline void EncodeBits(uint32_t value, uint32_t bits);

    // BUFFER_WORDS words plus one zero word, so a full window can still be
    // written out with its padding word.
    std::unique_ptr<uint32_t[]> m_words;
    CIO* m_file;
    uint32_t m_bitIndex = 0;
    uint32_t m_low = 0;
    uint32_t m_range = 0;
    uint32_t m_carryCount = 0;
    uint8_t m_pendingByte = 0;
    // A write failure met while settling a long held-back run in the middle
    // of a value; reported by the next call that returns a result.
    int32_t m_deferredError = ERROR_SUCCESS;
};

// ---- hot paths, inline ----------------------------------------------------

inline int32_t CBitArray::MakeRoom() {
    if (m_bitIndex > FLUSH_BITS || m_deferredError != ERROR_SUCCESS) {
        const int32_t error = m_deferredError;
        m_deferredError = ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) return error;
        return WriteOut(false);
    }
    return ERROR_SUCCESS;
}

// Bytes land on byte boundaries; the window is zero past the bit index, so
// OR-ing is enough.
inline void CBitArray::PutByte(uint32_t byte) {
    m_words[m_bitIndex >> 5] |= (byte & 0xFFu) << (24u - (m_bitIndex & 31u));
    m_bitIndex += 8;
}

// Emits the held-back byte and the run of carryCount bytes behind it:
// 0xFF each without a carry, 0x00 each with one (first already has the
// carry added). Zero bytes only move the index.
inline void CBitArray::Settle(uint32_t first, bool carry) {
    const uint32_t count = m_carryCount;
    const uint32_t room = BUFFER_BYTES - (m_bitIndex >> 3);
    if (count >= room) {
        SettleThroughFile(first, carry);
        return;
    }
    PutByte(first);
    if (count != 0) {
        if (carry) {
            m_bitIndex += 8u * count;
        } else {
            for (uint32_t i = 0; i < count; ++i) PutByte(0xFFu);
        }
        m_carryCount = 0;
    }
}

inline void CBitArray::Normalize() {
    while (m_range <= RANGE_BOTTOM_VALUE) {
        if (m_low < 0x7F800000u) {
            Settle(m_pendingByte, false);
            m_pendingByte = static_cast<uint8_t>(m_low >> RANGE_SHIFT_BITS);
        } else if (m_low & RANGE_TOP_VALUE) {
            Settle(m_pendingByte + 1u, true);
            m_pendingByte = static_cast<uint8_t>(m_low >> RANGE_SHIFT_BITS);
        } else {
            ++m_carryCount;
        }
        m_range <<= 8;
        m_low = (m_low << 8) & 0x7FFFFF00u;
    }
}

inline void CBitArray::EncodeSymbol(uint32_t symbol) {
    Normalize();
    const uint32_t r = m_range >> OVERFLOW_TOTAL_BITS;
    m_low += OverflowCumulative[symbol] * r;
    m_range = r * OverflowFrequency[symbol];
}

// `bits` is 1..16 (a 0-bit step would only normalise, which the next step
// or the flush does anyway with the same result).
inline void CBitArray::EncodeBits(uint32_t value, uint32_t bits) {
    Normalize();
    m_range >>= bits;
    m_low += value * m_range;
}

inline int32_t CBitArray::EncodeResidual(int32_t value, ResidualState& state) {
    const int32_t room = MakeRoom();
    if (room != ERROR_SUCCESS) return room;
    if (!ResidualInRange(value)) return ERROR_BAD_PARAMETER;

    const uint32_t n = FoldResidual(value);
    uint32_t pivotBits = ResidualPivotBits(state);
    UpdateResidualState(state, n);

    uint32_t remainder;
    const uint32_t overflow = n >> pivotBits;
    if (overflow < OVERFLOW_ESCAPE) {
        EncodeSymbol(overflow);
        remainder = n & ((1u << pivotBits) - 1u);
    } else {
        EncodeSymbol(OVERFLOW_ESCAPE);
        // n > 62 here, so it has at least 6 significant bits.
        const uint32_t bitCount = 32u - static_cast<uint32_t>(__builtin_clz(n));
        EncodeBits(bitCount, 5);
        pivotBits = bitCount;
        remainder = n;
    }

    if (pivotBits > 16) {
        EncodeBits(remainder & 0xFFFFu, 16);
        EncodeBits(remainder >> 16, pivotBits - 16);
    } else if (pivotBits != 0) {
        EncodeBits(remainder, pivotBits);
    }
    return ERROR_SUCCESS;
}

#endif
