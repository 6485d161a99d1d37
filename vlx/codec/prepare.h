#ifndef VLX_CODEC_PREPARE_H
#define VLX_CODEC_PREPARE_H

#include <cstdint>

#include "wav/wave_format.h"

// Per-frame special cases of 16-bit input, stored after the CRC word when
// any is set.
enum SpecialFlag : uint32_t {
    SpecialSilentRight = 1,   // stereo: right channel all 0; mono: all 0
    SpecialSilentLeft = 2,    // stereo: left channel all 0
    SpecialPseudoStereo = 4,  // stereo: both channels equal (Y all 0)
};

// Error code Unprepare throws (as an int32_t) for a 16-bit stereo block
// whose channels fall outside the 16-bit range.
constexpr int32_t UNPREPARE_OUT_OF_RANGE = -2;

// Channel preparation between interleaved PCM and the predictors' integer
// channels. Mono: X is the sample. Stereo (L, R): X = L + trunc((R - L) / 2),
// Y = R - L, a mid/side pair that Unprepare inverts exactly. Samples: 8-bit
// unsigned minus 128, 16- and 24-bit signed little-endian.
//
// The CRC table is fixed at compile time (codec/crc32.h); the object
// itself holds nothing.
class CPrepare {
public:
    CPrepare() = default;

    // Converts the whole blocks in `raw` (count / block align; a trailing
    // partial block is ignored, also by the CRC) into `x` (and `y` for
    // stereo), one value per block. Outputs the CRC word
    // ((CRC-32 of the converted bytes) >> 1, top bit set when any special
    // flag is), the special flags (16-bit input only) and raises
    // `*peak_level` to the largest absolute sample value. Formats other
    // than 1-2 channels of 8/16/24 bits produce nothing and CRC word 0.
    // Returns 0, or 5000 for a null `raw` or `format`.
    int32_t Prepare(const uint8_t* raw, int32_t bytes, const WaveFormat* format,
                    int32_t* x, int32_t* y, uint32_t* crc_word, uint32_t* special_flags,
                    int32_t* peak_level);

    // Writes one block (L before R) at `output` from the channel values and
    // runs every byte written through `*crc` (the raw register). 16-bit
    // stereo values outside -32768..32767 throw UNPREPARE_OUT_OF_RANGE
    // before anything is written; other widths are truncated. Unsupported
    // formats write nothing.
    void Unprepare(int32_t x, int32_t y, const WaveFormat* format, uint8_t* output,
                   uint32_t* crc);
};

#endif
