/*
 * Converts between interleaved little-endian sample bytes and int32_t values. On the way in, a
 * whole buffer is checksummed and split; stereo becomes a side value y = right - left and a middle
 * value x, and the same pass gathers the peaks and, for 16 bits, the signs of silence or equal
 * channels. On the way back, one block per call is rebuilt, written out and added to the caller's
 * running CRC. With SSE2, wide loops do the bulk of the 16-bit input and the scalar loops finish
 * the rest.
 */
#include "codec/prepare.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/crc32.h"
#include "codec/crc32_fast.h"
#include "io/error_codes.h"

namespace {

// 8-bit samples are unsigned around 128: byte 0 becomes -128 and byte 255 becomes 127.
inline int32_t Sample8(const uint8_t* p) { return static_cast<int32_t>(p[0]) - 128; }

// The cast to int16_t supplies the sign: bytes FF FF join to 65535 and become -1.
inline int32_t Sample16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Flipping bit 23 and subtracting its weight extends the sign: FF FF FF gives 0x7FFFFF - 0x800000
// = -1, and 00 00 80 gives 0 - 0x800000 = -8388608.
inline int32_t Sample24(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16);
    // Sign from the third byte.
    return static_cast<int32_t>(u ^ 0x800000u) - 0x800000;
}

// Negates in unsigned arithmetic, which stays defined even for the lowest int32_t.
inline uint32_t Magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Only ever raises the stored level, so a peak builds up over several calls until the caller
// resets it; null means it is not wanted. The comparison is in 64 bits so that a negative stored
// level does not turn into a huge unsigned one.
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
    // differ collects the bits of every side value and stays 0 only if all of them are 0. With no
    // blocks the peaks are 0 and the channels count as equal.
    uint32_t pl = 0, pr = 0, differ = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t left = Read(raw);
        const int32_t right = Read(raw + Width);
        raw += 2 * Width;
        const int32_t side = right - left;
        // The division truncates toward zero, and Unprepare must subtract the very same y / 2.
        // Left 10 and right 7 give side -3 and x = 10 - 1 = 9.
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

#if defined(__SSE2__)
// Largest magnitude from a lane-wise maximum and minimum of int16 samples.
inline uint32_t PeakOf(int32_t max_value, int32_t min_value) {
    // The arguments are already 32 bits wide, so -32768 can be negated to 32768.
    const uint32_t high = max_value > 0 ? static_cast<uint32_t>(max_value) : 0u;
    const uint32_t low = min_value < 0 ? static_cast<uint32_t>(-min_value) : 0u;
    return high > low ? high : low;
}

// 16-bit stereo, four blocks per step: the pairs are sign-extended to 32
// bits, X = L + trunc((R - L) / 2) and Y = R - L as in the scalar loop, and
// the peaks come from the lane-wise extremes of the raw samples (even
// lanes left, odd lanes right). Returns the blocks done; the caller
// finishes the rest and merges the peaks.
int32_t SplitStereo16Wide(const uint8_t* raw, int32_t blocks, int32_t* x, int32_t* y,
                          uint32_t* peak_left, uint32_t* peak_right, uint32_t* differ) {
    // Each extreme starts at the opposite end so that the first samples replace it. If no step
    // runs, the maximum is below zero and the minimum above it, and PeakOf returns 0.
    __m128i high = _mm_set1_epi16(-32768);
    __m128i low = _mm_set1_epi16(32767);
    __m128i any = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 4 * i));
        // The left sample lies in the low half of each 32-bit lane, so it is moved to the top and
        // back down to spread its sign; the right one is already at the top.
        const __m128i left = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        const __m128i right = _mm_srai_epi32(pairs, 16);
        const __m128i side = _mm_sub_epi32(right, left);
        // Adding the sign bit first makes the shift truncate like side / 2: -3 becomes -2 and then
        // -1, while -3 >> 1 alone would give -2.
        const __m128i half = _mm_srai_epi32(_mm_add_epi32(side, _mm_srli_epi32(side, 31)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), _mm_add_epi32(left, half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), side);
        any = _mm_or_si128(any, side);
        high = _mm_max_epi16(high, pairs);
        low = _mm_min_epi16(low, pairs);
    }
    alignas(16) int16_t highs[8], lows[8];
    alignas(16) uint32_t anys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(anys), any);
    uint32_t pl = 0, pr = 0;
    for (int lane = 0; lane < 8; lane += 2) {
        const uint32_t l = PeakOf(highs[lane], lows[lane]);
        const uint32_t r = PeakOf(highs[lane + 1], lows[lane + 1]);
        pl = l > pl ? l : pl;
        pr = r > pr ? r : pr;
    }
    *peak_left = pl;
    *peak_right = pr;
    *differ = anys[0] | anys[1] | anys[2] | anys[3];
    return i;
}

// 16-bit mono, eight samples per step; as above.
int32_t SplitMono16Wide(const uint8_t* raw, int32_t blocks, int32_t* x, uint32_t* peak) {
    __m128i high = _mm_set1_epi16(-32768);
    __m128i low = _mm_set1_epi16(32767);
    int32_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * i));
        // Pairing each sample with itself puts a copy in the upper half of a 32-bit lane, and the
        // arithmetic shift brings it down sign-extended.
        const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16);
        const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i + 4), second);
        high = _mm_max_epi16(high, samples);
        low = _mm_min_epi16(low, samples);
    }
    alignas(16) int16_t highs[8], lows[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    uint32_t p = 0;
    for (int lane = 0; lane < 8; ++lane) {
        const uint32_t m = PeakOf(highs[lane], lows[lane]);
        p = m > p ? m : p;
    }
    *peak = p;
    return i;
}
#endif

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
    // The place behind this sample, so that calls can be nested to lay out a stereo block.
    return out + bytes;
}

}  // namespace

// Formats other than one or two channels of 8, 16 or 24 bits still return ERROR_SUCCESS, with x, y
// and the peak untouched, no flags and a CRC word of 0. For mono, y is not written.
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
        // A partial block at the end is left out: 10 bytes of 16-bit stereo make 2 blocks of 4.
        // The test for a positive count keeps a negative one from becoming huge when cast to
        // unsigned.
        const int32_t blocks = bytes > 0 ? static_cast<int32_t>(static_cast<uint32_t>(bytes) / align) : 0;
        // The CRC covers exactly the bytes of the whole blocks, in file
        // order, which is the contiguous front of the input.
        crc = Crc32UpdateFast(crc, raw, static_cast<size_t>(blocks) * align);

        if (channels == 2) {
            uint32_t peakLeft = 0, peakRight = 0;
            bool allEqual = false;
            if (bits == 8) {
                SplitStereo<Sample8, 1>(raw, blocks, x, y, &peakLeft, &peakRight, &allEqual);
            } else if (bits == 16) {
                // Stays 0 without SSE2, and the scalar loop below then does every block.
                int32_t done = 0;
                uint32_t wideLeft = 0, wideRight = 0, wideDiffer = 0;
#if defined(__SSE2__)
                done = SplitStereo16Wide(raw, blocks, x, y, &wideLeft, &wideRight, &wideDiffer);
#endif
                // When no blocks are left over, this yields zero peaks and allEqual true, which
                // leave the wide loop's results unchanged in the merge.
                SplitStereo<Sample16, 2>(raw + 4 * done, blocks - done, x + done, y + done,
                                         &peakLeft, &peakRight, &allEqual);
                peakLeft = wideLeft > peakLeft ? wideLeft : peakLeft;
                peakRight = wideRight > peakRight ? wideRight : peakRight;
                allEqual = allEqual && wideDiffer == 0;
                // Silence in both channels also makes them equal, so all three flags are set then,
                // as they are for zero blocks.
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
                int32_t done = 0;
                uint32_t widePeak = 0;
#if defined(__SSE2__)
                done = SplitMono16Wide(raw, blocks, x, &widePeak);
#endif
                peak = SplitMono<Sample16, 2>(raw + 2 * done, blocks - done, x + done);
                peak = widePeak > peak ? widePeak : peak;
                // Mono silence is reported through the right-channel flag alone.
                if (peak == 0) flags |= SpecialSilentRight;
            } else {
                peak = SplitMono<Sample24, 3>(raw, blocks, x);
            }
            RaisePeak(peak_level, peak);
        }
    }

    if (special_flags != nullptr) *special_flags = flags;
    // The shift drops the lowest CRC bit to free the top one, which tells that flags are present.
    // A CRC compared with this word must be shifted the same way.
    if (crc_word != nullptr) {
        *crc_word = ((crc ^ CRC32_INITIAL) >> 1) | (flags != 0 ? 0x80000000u : 0u);
    }
    return ERROR_SUCCESS;
}

// Works on a single block and ignores y for mono. The caller keeps the running CRC between calls;
// the XOR and shift that end Prepare are not applied here. A null pointer or an unsupported format
// returns with nothing written.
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
    // Needs the left value just recovered: x = 9 and y = -3 give left = 9 + 1 = 10 and right = -3
    // + 10 = 7.
    const int32_t right = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(left));
    // The throw comes before output and the CRC are touched, so both keep what they held.
    if (bits == 16 && (left < -32768 || left > 32767 || right < -32768 || right > 32767)) {
        throw int32_t(UNPREPARE_OUT_OF_RANGE);
    }
    uint8_t block[6];
    const uint32_t bytes = bits / 8;
    PutSample(PutSample(block, left, bytes), right, bytes);
    std::memcpy(output, block, 2 * bytes);
    *crc = Crc32Update(*crc, block, 2 * bytes);
}
