#include "codec/prepare.h"

#include <cstring>

#include "codec/crc32.h"
#include "io/error_codes.h"

namespace {

inline int32_t Sample8(const uint8_t* p) { return static_cast<int32_t>(p[0]) - 128; }

inline int32_t Sample16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

inline int32_t Sample24(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16);
    // Sign from the third byte.
    return static_cast<int32_t>(u ^ 0x800000u) - 0x800000;
}

inline uint32_t Magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

inline void RaisePeak(int32_t* peak_level, uint32_t peak) {
    if (peak_level != nullptr && static_cast<int64_t>(peak) > *peak_level) {
        *peak_level = static_cast<int32_t>(peak);
    }
}

// One pass over the blocks for a given sample reader; the reader is a
// template argument so each width gets its own tight loop.
template <int32_t (*Read)(const uint8_t*), int Width>
void SplitStereo(const uint8_t* raw, int32_t blocks, int32_t* x, int32_t* y,
                 uint32_t* peak_left, uint32_t* peak_right, bool* all_equal) {
    uint32_t pl = 0, pr = 0, differ = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t left = Read(raw);
        const int32_t right = Read(raw + Width);
        raw += 2 * Width;
        const int32_t side = right - left;
        x[i] = left + side / 2;
        y[i] = side;
        differ |= static_cast<uint32_t>(side);
        const uint32_t ml = Magnitude(left), mr = Magnitude(right);
        pl = ml > pl ? ml : pl;
        pr = mr > pr ? mr : pr;
    }
    *peak_left = pl;
    *peak_right = pr;
    *all_equal = differ == 0;
}

template <int32_t (*Read)(const uint8_t*), int Width>
uint32_t SplitMono(const uint8_t* raw, int32_t blocks, int32_t* x) {
    uint32_t peak = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t v = Read(raw);
        raw += Width;
        x[i] = v;
        const uint32_t m = Magnitude(v);
        peak = m > peak ? m : peak;
    }
    return peak;
}

// Lays one sample out little-endian at `out` (8-bit: value + 128).
inline uint8_t* PutSample(uint8_t* out, int32_t value, uint32_t bytes) {
    const uint32_t u = static_cast<uint32_t>(value);
    if (bytes == 1) {
        out[0] = static_cast<uint8_t>(u + 128u);
    } else {
        out[0] = static_cast<uint8_t>(u);
        out[1] = static_cast<uint8_t>(u >> 8);
        if (bytes == 3) out[2] = static_cast<uint8_t>(u >> 16);
    }
    return out + bytes;
}

}  // namespace

int32_t CPrepare::Prepare(const uint8_t* raw, int32_t bytes, const WaveFormat* format,
                          int32_t* x, int32_t* y, uint32_t* crc_word,
                          uint32_t* special_flags, int32_t* peak_level) {
    if (raw == nullptr || format == nullptr) return ERROR_BAD_PARAMETER;
    uint32_t flags = 0;
    uint32_t crc = CRC32_INITIAL;

    const uint32_t channels = format->nChannels;
    const uint32_t bits = format->wBitsPerSample;
    const bool supported = (channels == 1 || channels == 2) &&
                           (bits == 8 || bits == 16 || bits == 24);
    if (supported) {
        const uint32_t align = channels * ((bits + 7u) / 8u);
        const int32_t blocks = bytes > 0 ? static_cast<int32_t>(static_cast<uint32_t>(bytes) / align) : 0;
        // The CRC covers exactly the bytes of the whole blocks, in file
        // order, which is the contiguous front of the input.
        crc = Crc32Update(crc, raw, static_cast<size_t>(blocks) * align);

        if (channels == 2) {
            uint32_t peakLeft = 0, peakRight = 0;
            bool allEqual = false;
            if (bits == 8) {
                SplitStereo<Sample8, 1>(raw, blocks, x, y, &peakLeft, &peakRight, &allEqual);
            } else if (bits == 16) {
                SplitStereo<Sample16, 2>(raw, blocks, x, y, &peakLeft, &peakRight, &allEqual);
                if (peakRight == 0) flags |= SpecialSilentRight;
                if (peakLeft == 0) flags |= SpecialSilentLeft;
                if (allEqual) flags |= SpecialPseudoStereo;
            } else {
                SplitStereo<Sample24, 3>(raw, blocks, x, y, &peakLeft, &peakRight, &allEqual);
            }
            RaisePeak(peak_level, peakLeft);
            RaisePeak(peak_level, peakRight);
        } else {
            uint32_t peak;
            if (bits == 8) {
                peak = SplitMono<Sample8, 1>(raw, blocks, x);
            } else if (bits == 16) {
                peak = SplitMono<Sample16, 2>(raw, blocks, x);
                if (peak == 0) flags |= SpecialSilentRight;
            } else {
                peak = SplitMono<Sample24, 3>(raw, blocks, x);
            }
            RaisePeak(peak_level, peak);
        }
    }

    if (special_flags != nullptr) *special_flags = flags;
    if (crc_word != nullptr) {
        *crc_word = ((crc ^ CRC32_INITIAL) >> 1) | (flags != 0 ? 0x80000000u : 0u);
    }
    return ERROR_SUCCESS;
}

void CPrepare::Unprepare(int32_t x, int32_t y, const WaveFormat* format, uint8_t* output,
                         uint32_t* crc) {
    if (format == nullptr || output == nullptr || crc == nullptr) return;
    const uint32_t bits = format->wBitsPerSample;
    const uint32_t channels = format->nChannels;
    if ((bits != 8 && bits != 16 && bits != 24) || (channels != 1 && channels != 2)) return;

    if (channels == 1) {
        uint8_t block[3];
        const uint32_t bytes = bits / 8;
        PutSample(block, x, bytes);
        std::memcpy(output, block, bytes);
        *crc = Crc32Update(*crc, block, bytes);
        return;
    }

    // Damaged data can bring any values; the wrap-around keeps the
    // arithmetic defined, the range check (16-bit) or the CRC catches it.
    const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y / 2));
    const int32_t right = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(left));
    if (bits == 16) {
        if (left < -32768 || left > 32767 || right < -32768 || right > 32767) {
            throw int32_t(UNPREPARE_OUT_OF_RANGE);
        }
        // The block is one little-endian word: L low, R high.
        const uint32_t word = (static_cast<uint32_t>(left) & 0xFFFFu) | (static_cast<uint32_t>(right) << 16);
        const uint8_t block[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        std::memcpy(output, block, 4);
        *crc = Crc32UpdateWord(*crc, word);
        return;
    }
    uint8_t block[6];
    const uint32_t bytes = bits / 8;
    PutSample(PutSample(block, left, bytes), right, bytes);
    std::memcpy(output, block, 2 * bytes);
    *crc = Crc32Update(*crc, block, 2 * bytes);
}
