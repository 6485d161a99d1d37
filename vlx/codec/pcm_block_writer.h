#ifndef VLX_CODEC_PCM_BLOCK_WRITER_H
#define VLX_CODEC_PCM_BLOCK_WRITER_H

#include <cstddef>
#include <cstdint>

// The decoder's output stage, specialised per sample width so the per-block
// path has no format tests: the bytes are exactly those of
// CPrepare::Unprepare, and the frame CRC is run over them afterwards in
// bulk, eight bytes per step, instead of one byte at a time.

// Writes one sample, truncated to `Bits` (8-bit samples are offset by 128).
// Returns the position after it.
template <int Bits>
inline uint8_t* PutPcmSample(uint8_t* out, int32_t value) {
    static_assert(Bits == 8 || Bits == 16 || Bits == 24, "PCM widths");
    const uint32_t u = static_cast<uint32_t>(value);
    if (Bits == 8) {
        out[0] = static_cast<uint8_t>(u + 128u);
        return out + 1;
    }
    out[0] = static_cast<uint8_t>(u);
    out[1] = static_cast<uint8_t>(u >> 8);
    if (Bits == 24) out[2] = static_cast<uint8_t>(u >> 16);
    return out + Bits / 8;
}

// Writes the stereo block of mid/side values x, y: L = x - trunc(y / 2),
// R = y + L, in 32-bit wrap-around. A 16-bit block whose channels leave
// -32768..32767 cannot come from a valid file: nothing is written and the
// result is false.
template <int Bits>
inline bool PutStereoBlock(uint8_t* out, int32_t x, int32_t y) {
    const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y / 2));
    const int32_t right = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(left));
    if (Bits == 16 && (static_cast<uint32_t>(left) + 32768u > 65535u ||
                       static_cast<uint32_t>(right) + 32768u > 65535u)) {
        return false;
    }
    PutPcmSample<Bits>(PutPcmSample<Bits>(out, left), right);
    return true;
}

#endif
