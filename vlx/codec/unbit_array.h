#ifndef VLX_CODEC_UNBIT_ARRAY_H
#define VLX_CODEC_UNBIT_ARRAY_H

#include <cstdint>

#include "codec/residual_tables.h"
#include "codec/unbit_array_base.h"

// The bitstream reader with the range decoder for residuals, the mirror of
// CBitArray. Decoded values outside the codable range (folded value above
// RESIDUAL_MAX_FOLDED, only in damaged data) come out as 0 and leave the
// state untouched, as the writer refuses them; symbols past the model are
// taken as the escape. Neither can leave the tables; the frame CRC rejects
// such data.
class CUnBitArray final : public CUnBitArrayBase {
public:
    // Window size the decompressor uses.
    static constexpr int32_t DEFAULT_BUFFER_BYTES = 16384;
    // Last file version whose frames end two bytes before the point the
    // reader reaches; EndRangeDecoding steps back over them.
    static constexpr int32_t LAST_VERSION_WITH_SHORT_FLUSH = 3950;

    CUnBitArray() = default;
    ~CUnBitArray() override;

    void DecodeArray(int32_t* output, int32_t count, int32_t unused) override;
    uint32_t DecodeRaw(int32_t method, int32_t unused1 = 0, int32_t unused2 = 0) override;
    int32_t DecodeResidual(ResidualState& state) override { return DecodeResidualInline(state); }
    void ResetState(ResidualState& state) override { ResetResidualState(state); }

    // Aligns, skips the writer's leading zero byte and primes the decoder.
    void BeginRangeDecoding() override;

    // Skips the bytes the writer's flush put after the last value, without
    // reading them; for versions up to 3950 then steps back 16 bits.
    void EndRangeDecoding() override;

    // The body of DecodeResidual, for callers that hold a CUnBitArray and
    // want it inlined. Like DecodeResidual, only after a successful Init.
    inline int32_t DecodeResidualInline(ResidualState& state);

private:
    // Range decoder registers; DecodeResidual works on a local copy so the
    // compiler can keep them in registers for the whole value.
    struct Decoder {
        uint32_t bitIndex;
        uint32_t low;
        uint32_t range;
        uint32_t lastBytes;  // stream bytes read so far, newest lowest
    };

    inline uint32_t NextByte();
    static inline void Normalize(Decoder& d, const uint32_t* buffer);
    static inline uint32_t DecodeSymbol(Decoder& d, const uint32_t* buffer);
    static inline uint32_t DecodeValueBits(Decoder& d, const uint32_t* buffer, uint32_t bits);

    uint32_t m_low = 0;
    uint32_t m_range = 0;
    uint32_t m_lastBytes = 0;
    uint32_t m_refillThreshold = 0;
};

// Makes a reader on `source` for a file of `version` with the standard
// window; null when Init fails. The caller owns the result. Holding it as
// a CUnBitArray (final) lets calls of DecodeResidual bind statically.
CUnBitArray* CreateUnBitArray(IORQDecompress* source, int32_t version);

// ---- hot paths, inline ----------------------------------------------------

inline uint32_t CUnBitArray::NextByte() {
    const uint32_t byte = (m_buffer[m_bitIndex >> 5] >> (24u - (m_bitIndex & 31u))) & 0xFFu;
    m_bitIndex += 8;
    return byte;
}

// While range <= 2^23 a byte comes in, and low takes the 8 stream bits
// that start one bit before it: the decoder's low runs one bit behind the
// bytes.
inline void CUnBitArray::Normalize(Decoder& d, const uint32_t* buffer) {
    while (d.range <= RANGE_BOTTOM_VALUE) {
        const uint32_t byte = (buffer[d.bitIndex >> 5] >> (24u - (d.bitIndex & 31u))) & 0xFFu;
        d.bitIndex += 8;
        d.lastBytes = (d.lastBytes << 8) | byte;
        d.low = (d.low << 8) | ((d.lastBytes >> 1) & 0xFFu);
        d.range <<= 8;
    }
}

inline uint32_t CUnBitArray::DecodeSymbol(Decoder& d, const uint32_t* buffer) {
    Normalize(d, buffer);
    const uint32_t r = d.range >> OVERFLOW_TOTAL_BITS;
    const uint32_t symbol = OverflowSymbolFor(d.low / r);
    d.low -= r * OverflowCumulative[symbol];
    d.range = r * OverflowFrequency[symbol];
    return symbol;
}

// `bits` is 1..16; a 0-bit value is 0 and needs no step.
inline uint32_t CUnBitArray::DecodeValueBits(Decoder& d, const uint32_t* buffer, uint32_t bits) {
    Normalize(d, buffer);
    d.range >>= bits;
    const uint32_t value = d.low / d.range;
    d.low -= value * d.range;
    return value;
}

inline int32_t CUnBitArray::DecodeResidualInline(ResidualState& state) {
    // One value reads at most a dozen bytes, far less than the 512 bits
    // kept in hand.
    if (m_bitIndex > m_refillThreshold) RefillBuffer();

    const uint32_t* buffer = m_buffer.get();
    Decoder d = {m_bitIndex, m_low, m_range, m_lastBytes};
    const uint32_t symbol = DecodeSymbol(d, buffer);
    uint32_t overflow;
    uint32_t pivotBits;
    if (symbol == OVERFLOW_ESCAPE) {
        overflow = 0;
        // Damaged data can decode any number here; a valid bit count is
        // below 32 anyway.
        pivotBits = DecodeValueBits(d, buffer, 5) & 31u;
    } else {
        overflow = symbol;
        pivotBits = ResidualPivotBits(state);
    }

    uint32_t value = 0;
    if (pivotBits > 16) {
        const uint32_t low = DecodeValueBits(d, buffer, 16);
        value = (DecodeValueBits(d, buffer, pivotBits - 16) << 16) | low;
    } else if (pivotBits != 0) {
        value = DecodeValueBits(d, buffer, pivotBits);
    }
    m_bitIndex = d.bitIndex;
    m_low = d.low;
    m_range = d.range;
    m_lastBytes = d.lastBytes;

    // pivotBits is at most 31 after an escape (with overflow 0) and at
    // most 26 otherwise, so the shift stays defined.
    const uint32_t n = value + (overflow << pivotBits);
    if (n > RESIDUAL_MAX_FOLDED) return 0;
    UpdateResidualState(state, n);
    return UnfoldResidual(n);
}

#endif
