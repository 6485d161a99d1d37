#ifndef VLX_CODEC_DECOMPRESS_CORE_H
#define VLX_CODEC_DECOMPRESS_CORE_H

#include <cstdint>
#include <memory>

#include "codec/bits/residual_state.h"
#include "codec/bits/unbit_array.h"
#include "codec/predictor/predictor_decompress.h"
#include "wav/wave_format.h"

class CIO;

// Frame decoder: turns a frame's stretch of the bitstream (laid out as in
// codec/compress_core.h) back into interleaved PCM, and checks it against
// the frame's CRC. A frame is read from its start only: StartFrame, any
// number of DecodeBlocks, EndFrame. Which frame, how many blocks it holds
// and where it starts in the file are the caller's business. Reads the
// frames of versions 3930 and later.
class CDecompressCore {
public:
    // From this version on, frames use the current predictors and code
    // stereo as Y then X with cross values; before it, X then Y without.
    static constexpr int32_t FIRST_CURRENT_PREDICTOR_VERSION = 3950;

    CDecompressCore();
    ~CDecompressCore();

    CDecompressCore(const CDecompressCore&) = delete;
    CDecompressCore& operator=(const CDecompressCore&) = delete;

    // Makes the reader on `file` (borrowed; it must outlive the decoder)
    // and the predictors of `level` for frames of `format` (1 or 2 channels
    // of 8, 16 or 24 bits, which the caller has checked) in a file of
    // `version`. Returns 0 or the reader's Init error; throws the integer 1
    // for an invalid level. May be called again after a failure.
    int32_t Start(CIO* file, const WaveFormat& format, int32_t version, int32_t level);

    // Puts the reader at the frame whose first byte is `frame_byte` in the
    // file, in a stream whose first frame starts at `first_frame_byte`.
    // Returns 0 or 1000. Only after a successful Start.
    int32_t SeekToFrame(int32_t frame_byte, int32_t first_frame_byte);

    // Reads the frame's CRC word and flags, and brings predictors, residual
    // states and the range decoder to the frame's fresh start.
    void StartFrame();

    // Decodes the frame's next `count` blocks into `output` and runs them
    // through the CRC. False when a block could not be represented: the
    // frame is then damaged, and this and every later block of it are
    // silence.
    bool DecodeBlocks(uint8_t* output, int32_t count);

    // After the frame's last block: ends the range decoding and checks the
    // CRC. Returns 0, or -1 when the CRC does not match (a frame found
    // damaged by DecodeBlocks is not checked again).
    int32_t EndFrame();

    // Whether the current (or last ended) frame was found damaged.
    bool HasFrameFailed() const { return m_frame_error; }

    // The reader's GetStreamPosition; -1 before Start.
    int64_t GetStreamPosition() const { return m_reader ? m_reader->GetStreamPosition() : -1; }

private:
    // Per-frame decode routines, one per channel layout, sample width and
    // predictor; StartFrame picks one from the frame's flags.
    using DecodeRoutine = int32_t (CDecompressCore::*)(uint8_t* output, int32_t count);
    template <int Bits>
    DecodeRoutine ChooseDecoder() const;
    template <int Bits>
    int32_t DecodeStereo(uint8_t* output, int32_t count);
    template <int Bits>
    int32_t DecodeStereoOld(uint8_t* output, int32_t count);
    template <class Predictor, int Bits, bool Stereo>
    int32_t DecodeSingle(uint8_t* output, int32_t count);
    int32_t DecodeSilentFrame(uint8_t* output, int32_t count);
    void WriteSilence(uint8_t* output, int32_t count);

    // The concrete reader type lets the decode loops inline the residual
    // decoder.
    std::unique_ptr<CUnBitArray> m_reader;
    std::unique_ptr<IPredictorDecompress> m_predictor_x;
    std::unique_ptr<IPredictorDecompress> m_predictor_y;
    WaveFormat m_format = {};
    int32_t m_block_align = 0;
    bool m_current_predictors = false;

    uint32_t m_crc_register = 0;
    uint32_t m_stored_crc = 0;
    uint32_t m_special_flags = 0;
    bool m_frame_error = false;
    DecodeRoutine m_decode = nullptr;
    ResidualState m_state_x = {};
    ResidualState m_state_y = {};
    int32_t m_last_x = 0;
};

#endif
