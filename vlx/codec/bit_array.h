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
    void AlignToByte() { m_coder.bitIndex = (m_coder.bitIndex + 7u) & ~7u; }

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
    uint32_t GetBitIndex() const { return m_coder.bitIndex; }

private:
    // Write position and range encoder state. EncodeResidual works on a
    // local copy so that the stores into the window cannot force the
    // compiler to reload them; the rare byte-by-byte paths work on the
    // member.
    struct Coder {
        uint32_t bitIndex;
        uint32_t low;
        uint32_t range;
        uint32_t carryCount;  // 0xFF bytes held back behind pendingByte
        uint32_t pendingByte;
    };

    inline int32_t MakeRoom();
    inline void PutByte(uint32_t byte);
    inline void Settle(uint32_t first, bool carry);
    void SettleThroughFile(uint32_t first, bool carry);
    int32_t WriteWords(uint32_t count);
    void ShiftOneByte();
    inline void Normalize(Coder& c);
    inline void EncodeSymbol(Coder& c, uint32_t symbol);
    inline void EncodeBits(Coder& c, uint32_t value, uint32_t bits);

    // BUFFER_WORDS words plus one zero word, so a full window can still be
    // written out with its padding word.
    std::unique_ptr<uint32_t[]> m_words;
    CIO* m_file;
    Coder m_coder = {0, 0, 0, 0, 0};
    // A write failure met while settling a long held-back run in the middle
    // of a value; reported by the next call that returns a result.
    int32_t m_deferredError = ERROR_SUCCESS;
};

// ---- hot paths, inline ----------------------------------------------------

inline int32_t CBitArray::MakeRoom() {
    if (m_coder.bitIndex > FLUSH_BITS || m_deferredError != ERROR_SUCCESS) {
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
    m_words[m_coder.bitIndex >> 5] |= (byte & 0xFFu) << (24u - (m_coder.bitIndex & 31u));
    m_coder.bitIndex += 8;
}

// Emits the held-back byte and the run of carryCount bytes behind it:
// 0xFF each without a carry, 0x00 each with one (first already has the
// carry added). Zero bytes only move the index.
inline void CBitArray::Settle(uint32_t first, bool carry) {
    const uint32_t count = m_coder.carryCount;
    const uint32_t room = BUFFER_BYTES - (m_coder.bitIndex >> 3);
    if (count >= room) {
        SettleThroughFile(first, carry);
        return;
    }
    PutByte(first);
    if (count != 0) {
        if (carry) {
            m_coder.bitIndex += 8u * count;
        } else {
            for (uint32_t i = 0; i < count; ++i) PutByte(0xFFu);
        }
        m_coder.carryCount = 0;
    }
}

// Shifts out bytes while range <= 2^23. Each shift settles the held-back
// byte (plus 1 when low carries, and the run behind it) unless the
// window's top byte is 0xFF, which joins the run instead. The common shift
// - no carry, no run, not 0xFF, room in the window - is done here on the
// local copy; the others go through the member.
inline void CBitArray::Normalize(Coder& c) {
    while (c.range <= RANGE_BOTTOM_VALUE) {
        if (c.low < 0x7F800000u && c.carryCount == 0 && c.bitIndex < BUFFER_BITS) {
            m_words[c.bitIndex >> 5] |= c.pendingByte << (24u - (c.bitIndex & 31u));
            c.bitIndex += 8;
            c.pendingByte = c.low >> RANGE_SHIFT_BITS;
            c.range <<= 8;
            c.low = (c.low << 8) & 0x7FFFFF00u;
        } else {
            m_coder = c;
            ShiftOneByte();
            c = m_coder;
        }
    }
}

inline void CBitArray::EncodeSymbol(Coder& c, uint32_t symbol) {
    Normalize(c);
    const uint32_t r = c.range >> OVERFLOW_TOTAL_BITS;
    c.low += OverflowCumulative[symbol] * r;
    c.range = r * OverflowFrequency[symbol];
}

// `bits` is 1..16 (a 0-bit step would only normalise, which the next step
// or the flush does anyway with the same result).
inline void CBitArray::EncodeBits(Coder& c, uint32_t value, uint32_t bits) {
    Normalize(c);
    c.range >>= bits;
    c.low += value * c.range;
}

inline int32_t CBitArray::EncodeResidual(int32_t value, ResidualState& state) {
    const int32_t room = MakeRoom();
    if (room != ERROR_SUCCESS) return room;
    if (!ResidualInRange(value)) return ERROR_BAD_PARAMETER;

    const uint32_t n = FoldResidual(value);
    uint32_t pivotBits = ResidualPivotBits(state);
    UpdateResidualState(state, n);

    Coder c = m_coder;
    uint32_t remainder;
    const uint32_t overflow = n >> pivotBits;
    if (overflow < OVERFLOW_ESCAPE) {
        EncodeSymbol(c, overflow);
        remainder = n & ((1u << pivotBits) - 1u);
    } else {
        EncodeSymbol(c, OVERFLOW_ESCAPE);
        // n > 62 here, so it has at least 6 significant bits.
        const uint32_t bitCount = 32u - static_cast<uint32_t>(__builtin_clz(n));
        EncodeBits(c, bitCount, 5);
        pivotBits = bitCount;
        remainder = n;
    }

    if (pivotBits > 16) {
        EncodeBits(c, remainder & 0xFFFFu, 16);
        EncodeBits(c, remainder >> 16, pivotBits - 16);
    } else if (pivotBits != 0) {
        EncodeBits(c, remainder, pivotBits);
    }
    m_coder = c;
    return ERROR_SUCCESS;
}

#endif
