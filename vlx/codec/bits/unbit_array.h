#ifndef VLX_CODEC_BITS_UNBIT_ARRAY_H
#define VLX_CODEC_BITS_UNBIT_ARRAY_H

#include <cstdint>

#include "codec/bits/residual_tables.h"
#include "codec/bits/unbit_array_base.h"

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
    inline int32_t DecodeResidualInline(ResidualState& state) {
        int32_t value;
        DecodeInterleaved<1>(&value, 1, &state);
        return value;
    }

    // The same as DecodeResidual into output[0], output[1], ... in turn, the
    // i-th value with states[i % Channels] (Channels 1 or 2), with the
    // decoder kept in registers for the whole run.
    template <unsigned Channels>
    inline void DecodeInterleaved(int32_t* output, uint32_t count, ResidualState* states);

    // The decoder's registers as locals of a caller's loop (defined below),
    // for loops that interleave other work with the decoding.
    class Session;

private:
    inline uint32_t NextByte();

    uint32_t m_low = 0;
    uint32_t m_range = 0;
    uint32_t m_lastBytes = 0;
    uint32_t m_refillThreshold = 0;
};

// Makes a reader on `file` for a file of `version` with the standard
// window; null when Init fails. The caller owns the result. Holding it as
// a CUnBitArray (final) lets calls of DecodeResidual bind statically.
CUnBitArray* CreateUnBitArray(CIO* file, int32_t version);

// ---- hot paths, inline ----------------------------------------------------

inline uint32_t CUnBitArray::NextByte() {
    const uint32_t byte = (m_buffer[m_bitIndex >> 5] >> (24u - (m_bitIndex & 31u))) & 0xFFu;
    m_bitIndex += 8;
    return byte;
}

// The range decoder's registers as locals of a decoding loop: construction
// loads them from the reader, Decode is DecodeResidual on them, and Store
// puts them back; between the two nothing else may use the reader. A loop
// that holds one can interleave other work (the predictors) with the
// decoding and still keep the decoder out of memory.
//
// Before every step, while range <= 2^23, a byte comes in and low takes
// the 8 stream bits that start one bit before it: the decoder's low runs
// one bit behind the bytes. Stream byte p of the window is byte p ^ 3 of
// its little-endian words. A value reads at most a dozen bytes, far less
// than the 512 bits kept in hand by the refill test at its start.
class CUnBitArray::Session {
public:
    explicit Session(CUnBitArray& reader)
        : m_reader(reader),
          m_bytes(reinterpret_cast<const uint8_t*>(reader.m_buffer.get())),
          m_pos(reader.m_bitIndex >> 3),
          m_refillPos(reader.m_refillThreshold >> 3),
          m_low(reader.m_low),
          m_range(reader.m_range),
          m_lastBytes(reader.m_lastBytes) {}

    void Store() {
        m_reader.m_bitIndex = m_pos << 3;
        m_reader.m_low = m_low;
        m_reader.m_range = m_range;
        m_reader.m_lastBytes = m_lastBytes;
    }

    __attribute__((always_inline)) inline int32_t Decode(uint32_t& k, uint32_t& kSum) {
        // The bit index is a whole byte while range decoding, so the byte
        // test equals the bit test.
        if (m_pos > m_refillPos) Refill();
        Normalize();
        const uint32_t r = m_range >> OVERFLOW_TOTAL_BITS;
        uint32_t c = m_low / r;
        if (c > 65535u) c = 65535u;  // damaged data only
        const uint64_t entry = OverflowSliceEntry.entry[c >> OVERFLOW_SLICE_BITS];
        uint32_t symbol = static_cast<uint32_t>(entry) & 0xFFu;
        uint32_t cumulative = static_cast<uint32_t>(entry >> 32);
        uint32_t frequency = static_cast<uint32_t>(entry >> 16) & 0xFFFFu;
        if ((entry & 0x100u) != 0) {
            symbol = OverflowSymbolFor(c);
            cumulative = OverflowCumulative[symbol];
            frequency = OverflowFrequency[symbol];
        }
        m_low -= r * cumulative;
        m_range = r * frequency;
        uint32_t overflow;
        uint32_t pivotBits;
        if (symbol == OVERFLOW_ESCAPE) {
            overflow = 0;
            // Damaged data can decode any number here; a valid bit count is
            // below 32 anyway.
            pivotBits = DecodeBits(5) & 31u;
        } else {
            overflow = symbol;
            pivotBits = ResidualSteps.step[k].pivotBits;
        }
        uint32_t value = 0;
        if (pivotBits > 16) {
            const uint32_t lowBits = DecodeBits(16);
            value = (DecodeBits(pivotBits - 16) << 16) | lowBits;
        } else if (pivotBits != 0) {
            value = DecodeBits(pivotBits);
        }
        // pivotBits is at most 31 after an escape (with overflow 0) and at
        // most 26 otherwise, so the shift stays defined.
        const uint32_t n = value + (overflow << pivotBits);
        if (n > RESIDUAL_MAX_FOLDED) return 0;
        // UpdateResidualState, on the caller's locals.
        kSum = NextResidualSum(kSum, n);
        k = NextResidualK(k, kSum);
        return UnfoldResidual(n);
    }

private:
    // The refill takes and gives the position by value: were the session's
    // address passed out, its registers would live in memory, and every
    // byte taken in would be stored there.
    void Refill() { m_pos = RefillAt(m_reader, m_pos); }

    // Refills `reader` with its index at `pos` and returns the new
    // position. The window stays where it is.
    __attribute__((noinline)) static uint32_t RefillAt(CUnBitArray& reader, uint32_t pos) {
        reader.m_bitIndex = pos << 3;
        reader.RefillBuffer();
        return reader.m_bitIndex >> 3;
    }

    __attribute__((always_inline)) void Normalize() {
        while (m_range <= RANGE_BOTTOM_VALUE) {
            m_lastBytes = (m_lastBytes << 8) | m_bytes[m_pos ^ 3u];
            ++m_pos;
            m_low = (m_low << 8) | ((m_lastBytes >> 1) & 0xFFu);
            m_range <<= 8;
        }
    }

    // `bits` is 1..16; a 0-bit value is 0 and needs no step.
    __attribute__((always_inline)) uint32_t DecodeBits(uint32_t bits) {
        Normalize();
        m_range >>= bits;
        const uint32_t value = m_low / m_range;
        m_low -= value * m_range;
        return value;
    }

    CUnBitArray& m_reader;
    const uint8_t* m_bytes;
    uint32_t m_pos;
    uint32_t m_refillPos;
    uint32_t m_low;
    uint32_t m_range;
    uint32_t m_lastBytes;
};

template <unsigned Channels>
inline void CUnBitArray::DecodeInterleaved(int32_t* output, uint32_t count,
                                           ResidualState* states) {
    static_assert(Channels == 1 || Channels == 2, "one or two interleaved channels");
    Session session(*this);
    uint32_t k0 = states[0].k, kSum0 = states[0].kSum;
    uint32_t k1 = states[Channels - 1].k, kSum1 = states[Channels - 1].kSum;
    uint32_t i = 0;
    if (Channels == 2) {
        for (; i + 1 < count; i += 2) {
            output[i] = session.Decode(k0, kSum0);
            output[i + 1] = session.Decode(k1, kSum1);
        }
    }
    for (; i < count; ++i) output[i] = session.Decode(k0, kSum0);
    session.Store();
    states[0].k = k0;
    states[0].kSum = kSum0;
    states[Channels - 1].k = Channels == 2 ? k1 : k0;
    states[Channels - 1].kSum = Channels == 2 ? kSum1 : kSum0;
}

#endif
