#ifndef VLX_CODEC_COMPRESS_CORE_H
#define VLX_CODEC_COMPRESS_CORE_H

#include <cstdint>
#include <memory>

#include "codec/bits/bit_array.h"
#include "codec/predictor/predictor_compress_normal.h"
#include "codec/prepare.h"
#include "io/cio.h"
#include "wav/wave_format.h"

// Frame encoder: turns one frame of interleaved PCM into its stretch of the
// bitstream. Every frame starts from fresh predictors and residual states,
// so a decoder can begin at any frame. Its mirror is the frame decoder,
// CDecompressCore (codec/decompress_core.h).
//
// Frame layout (stream bytes, starting byte-aligned):
//   CRC word          32 raw bits: CRC-32 of the raw bytes >> 1, top bit set
//                     when a flags word follows
//   SpecialFlags      32 raw bits, only with the top bit above
//   residuals         range-coded: 0x00 first, ends with the coder flush
//
// Residuals per block: normal stereo codes Y (cross value: the previous X)
// then X (cross value: this Y); pseudo-stereo and mono code X alone with a
// zero cross value; silent stereo (both channels) and silent mono code
// nothing.
class CCompressCore {
public:
    // `output` is borrowed and must outlive the encoder. `max_frame_blocks`
    // bounds every later frame. Throws the integer 1 for an invalid level.
    CCompressCore(CIO* output, const WaveFormat* format, int32_t max_frame_blocks,
                  int32_t compression_level);
    ~CCompressCore();

    CCompressCore(const CCompressCore&) = delete;
    CCompressCore& operator=(const CCompressCore&) = delete;

    // Encodes `bytes` bytes of raw PCM as one frame (trailing bytes of a
    // partial block are ignored). Returns 0; 5000 for a null buffer or more
    // than max_frame_blocks blocks; the output's write error (1001), after
    // which the frame is incomplete.
    int32_t CompressFrame(const uint8_t* raw, int32_t bytes);

    // The writer, for the file creator: AlignToByte and GetBitIndex place a
    // frame's seek entry; WriteOut(final) ends the stream.
    CBitArray* GetBitArray() { return &m_writer; }

    // Largest absolute sample value of every frame encoded so far (0 first).
    int32_t GetPeakLevel() const { return m_peak_level; }

private:
    template <bool kStereoPair>
    int32_t EncodeResiduals(int32_t blocks);
    // The coding loop of EncodeResiduals, noting its checks when the
    // writer keeps a check log.
    template <bool kStereoPair, bool kLogChecks>
    int32_t CodeResiduals(int32_t blocks);

    CBitArray m_writer;
    CPredictorCompressNormal m_predictor_x;
    CPredictorCompressNormal m_predictor_y;
    ResidualState m_state_x;
    ResidualState m_state_y;
    std::unique_ptr<int32_t[]> m_values_x;
    std::unique_ptr<int32_t[]> m_values_y;
    CPrepare m_prepare;
    WaveFormat m_format;
    int32_t m_max_frame_blocks;
    int32_t m_block_bytes;
    int32_t m_peak_level;
};

#endif
