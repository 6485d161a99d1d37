#include "codec/compress_core.h"

#include "io/error_codes.h"

namespace {

// Prepare counts blocks with whole bytes per sample; the frame arithmetic
// here must use the same block size or the value arrays could overflow.
int32_t BlockBytes(const WaveFormat& format) {
    return static_cast<int32_t>(format.nChannels) * ((format.wBitsPerSample + 7) / 8);
}

}  // namespace

CCompressCore::CCompressCore(CIO* output, const WaveFormat* format, int32_t max_frame_blocks,
                             int32_t compression_level)
    : m_writer(output),
      m_predictor_x(compression_level),
      m_predictor_y(compression_level),
      m_state_x(),
      m_state_y(),
      m_format(),
      m_max_frame_blocks(max_frame_blocks > 0 ? max_frame_blocks : 0),
      m_block_bytes(0),
      m_peak_level(0) {
    if (format != nullptr) {
        m_format = *format;
    }
    m_block_bytes = BlockBytes(m_format);
    // Mono frames never touch Y; one element keeps the pointer valid.
    const int32_t y_values = m_format.nChannels == 2 ? m_max_frame_blocks : 1;
    m_values_x.reset(new int32_t[m_max_frame_blocks > 0 ? m_max_frame_blocks : 1]);
    m_values_y.reset(new int32_t[y_values > 0 ? y_values : 1]);
}

CCompressCore::~CCompressCore() = default;

int32_t CCompressCore::CompressFrame(const uint8_t* raw, int32_t bytes) {
    if (raw == nullptr || bytes < 0 || m_block_bytes <= 0) {
        return ERROR_BAD_PARAMETER;
    }
    const int32_t blocks = bytes / m_block_bytes;
    if (blocks > m_max_frame_blocks) {
        return ERROR_BAD_PARAMETER;
    }

    m_writer.AlignToByte();

    uint32_t crc_word = 0;
    uint32_t special_flags = 0;
    int32_t result = m_prepare.Prepare(raw, bytes, &m_format, m_values_x.get(),
                                       m_values_y.get(), &crc_word, &special_flags,
                                       &m_peak_level);
    if (result != ERROR_SUCCESS) {
        return result;
    }

    result = m_writer.EncodeRawWord(crc_word);
    if (result == ERROR_SUCCESS && special_flags != 0) {
        result = m_writer.EncodeRawWord(special_flags);
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }

    m_predictor_x.Flush();
    m_predictor_y.Flush();
    m_writer.ResetState(m_state_x);
    m_writer.ResetState(m_state_y);
    m_writer.BeginRangeEncoding();

    if (m_format.nChannels == 2) {
        const bool both_silent = (special_flags & SpecialSilentLeft) != 0 &&
                                 (special_flags & SpecialSilentRight) != 0;
        if (!both_silent) {
            result = (special_flags & SpecialPseudoStereo) != 0
                         ? EncodeResiduals<false>(blocks)
                         : EncodeResiduals<true>(blocks);
        }
    } else if (m_format.nChannels == 1) {
        if ((special_flags & SpecialSilentRight) == 0) {
            result = EncodeResiduals<false>(blocks);
        }
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }

    m_writer.EndRangeEncoding();
    return ERROR_SUCCESS;
}

// kStereoPair codes Y then X per block; otherwise X alone with no cross
// value (mono and pseudo-stereo frames). The predictors run over the whole
// frame first, turning the values into residuals in place, and the coder
// follows in a loop of its own: each loop then has the registers to itself.
// An error stops the coding at the value that failed; the predictors are
// flushed before the next frame anyway.
template <bool kStereoPair>
int32_t CCompressCore::EncodeResiduals(int32_t blocks) {
    int32_t* const x = m_values_x.get();
    int32_t* const y = m_values_y.get();
    if (kStereoPair) {
        int32_t last_x = 0;
        for (int32_t i = 0; i < blocks; ++i) {
            const int32_t xi = x[i];
            const int32_t yi = y[i];
            const int32_t ey = m_predictor_y.CompressStages12(yi, last_x);
            const int32_t ex = m_predictor_x.CompressStages12(xi, yi);
            y[i] = m_predictor_y.CompressNN(ey);
            x[i] = m_predictor_x.CompressNN(ex);
            last_x = xi;
        }
    } else {
        for (int32_t i = 0; i < blocks; ++i) x[i] = m_predictor_x.CompressValue(x[i], 0);
    }

    return m_writer.IsLoggingChecks() ? CodeResiduals<kStereoPair, true>(blocks)
                                      : CodeResiduals<kStereoPair, false>(blocks);
}

template <bool kStereoPair, bool kLogChecks>
int32_t CCompressCore::CodeResiduals(int32_t blocks) {
    int32_t* const x = m_values_x.get();
    int32_t* const y = m_values_y.get();
    CBitArray::BasicSession<kLogChecks> writer(m_writer);
    uint32_t kx = m_state_x.k, sum_x = m_state_x.kSum;
    uint32_t ky = m_state_y.k, sum_y = m_state_y.kSum;
    int32_t result = ERROR_SUCCESS;
    for (int32_t i = 0; i < blocks; ++i) {
        if (kStereoPair) {
            result = writer.Encode(y[i], ky, sum_y);
            if (result != ERROR_SUCCESS) break;
        }
        result = writer.Encode(x[i], kx, sum_x);
        if (result != ERROR_SUCCESS) break;
    }
    writer.Store();
    m_state_x = {kx, sum_x};
    m_state_y = {ky, sum_y};
    return result;
}
