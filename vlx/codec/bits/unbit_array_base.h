#ifndef VLX_CODEC_BITS_UNBIT_ARRAY_BASE_H
#define VLX_CODEC_BITS_UNBIT_ARRAY_BASE_H

#include <cstdint>
#include <memory>

#include "codec/bits/residual_state.h"

class CIO;

// Reader of the compressed bitstream: a window of 32-bit words onto the
// stream as stored in the file (layout as in codec/bits/bit_array.h). The file
// is handed over by Init and read at its current position on every refill;
// seeks move it. The order of the virtual operations is fixed;
// the range-decoding slots are filled in by CUnBitArray.
//
// Window rules: DecodeBits and DecodeResidual refill before they could
// leave the window; a refill keeps the word before the one holding the bit
// index, so the reader can still step back over the last 16 bits, and it
// copes with an index that has run past the end of the window (frames
// without residuals skip bytes without reading them) by dropping the bytes
// in between from the file, so window and file position stay in step.
class CUnBitArrayBase {
public:
    // Smallest window Init accepts: the range decoder refills 512 bits
    // before the end, and a refill must leave room to read.
    static constexpr int32_t MIN_BUFFER_BYTES = 1024;

    CUnBitArrayBase() = default;
    CUnBitArrayBase(const CUnBitArrayBase&) = delete;
    CUnBitArrayBase& operator=(const CUnBitArrayBase&) = delete;

    virtual ~CUnBitArrayBase();

    // Moves the words from the one before the bit index on down to the
    // front and fills the rest from the file's current position. Returns 0
    // or 1000 (no file, failing read). A short read is not an error: the
    // tail keeps its old contents and the frame CRC judges the data.
    virtual int32_t RefillBuffer();

    // Sets the bit index; unless `file_position` is -1, seeks there from
    // the file start first. Then reads a whole window. 0 or 1000.
    virtual int32_t SeekAndFill(int32_t file_position, uint32_t bit_index);

    // Decodes `count` residuals into `output` with a fresh state, as one
    // range-coded stretch.
    virtual void DecodeArray(int32_t* output, int32_t count, int32_t unused) {
        (void)output; (void)count; (void)unused;
    }

    // Method 0 reads a raw 32-bit word; other methods give 0.
    virtual uint32_t DecodeRaw(int32_t method, int32_t unused1 = 0, int32_t unused2 = 0) {
        (void)method; (void)unused1; (void)unused2;
        return 0;
    }

    // Rounds the bit index up to a whole byte.
    virtual void AlignToByte() { m_bitIndex = (m_bitIndex + 7u) & ~7u; }

    // Decodes one residual and advances `state` (after a successful Init,
    // between BeginRangeDecoding and EndRangeDecoding).
    virtual int32_t DecodeResidual(ResidualState& state) {
        (void)state;
        return 0;
    }

    // k = 10, kSum = 16384.
    virtual void ResetState(ResidualState& state) { (void)state; }

    virtual void BeginRangeDecoding() {}
    virtual void EndRangeDecoding() {}

    // `file` is borrowed and must outlive the reader. Returns 0; 5000 for a
    // null file or a size below MIN_BUFFER_BYTES; 2000 when the window cannot
    // be allocated.
    virtual int32_t Init(CIO* file, int32_t size_bytes, int32_t version);

    // Next `bits` (1..32) bits, most significant first; refills first when
    // they would reach the end of the window. Any data gives some value.
    virtual uint32_t DecodeBits(uint32_t bits);

    uint32_t GetBitIndex() const { return m_bitIndex; }

    // The file offset of the stream byte at the bit index (rounded down to
    // a byte), counted from the last seek through the refills since; -1
    // when unknown (no seek with a position yet, or a refill whose read
    // failed or that ran out of the file while dropping bytes).
    int64_t GetStreamPosition() const {
        return m_windowPosition < 0 ? -1 : m_windowPosition + (m_bitIndex >> 3);
    }

protected:
    // The window word pair starting at the bit index, as one 64-bit value
    // with the next bit at bit 63. The window carries a zero guard word so
    // the pair never leaves the allocation.
    uint64_t PeekPair() const {
        const uint32_t word = m_bitIndex >> 5;
        const uint64_t pair = (static_cast<uint64_t>(m_buffer[word]) << 32) | m_buffer[word + 1];
        return pair << (m_bitIndex & 31u);
    }

    uint32_t m_elements = 0;
    uint32_t m_bytes = 0;
    uint32_t m_bits = 0;
    int32_t m_version = 0;
    CIO* m_file = nullptr;
    uint32_t m_bitIndex = 0;
    // File offset of window word 0, for GetStreamPosition.
    int64_t m_windowPosition = -1;
    std::unique_ptr<uint32_t[]> m_buffer;
};

#endif
