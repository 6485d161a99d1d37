#include "codec/decompress_core.h"

#include <cstring>

#include "codec/crc32_fast.h"
#include "codec/pcm_block_writer.h"
#include "codec/predictor/predictor_decompress_3930.h"
#include "codec/predictor/predictor_decompress_3950.h"
#include "codec/prepare.h"
#include "io/error_codes.h"

namespace {

constexpr uint32_t CRC_FLAGS_FOLLOW = 0x80000000u;
// Pieces small enough that the CRC pass reads the bytes back from cache.
constexpr int32_t CRC_PIECE_BLOCKS = 4096;

}  // namespace

CDecompressCore::CDecompressCore() = default;

CDecompressCore::~CDecompressCore() = default;

int32_t CDecompressCore::Start(CIO* file, const WaveFormat& format, int32_t version,
                               int32_t level) {
    m_format = format;
    m_block_align = static_cast<int32_t>(format.nBlockAlign);
    m_current_predictors = version >= FIRST_CURRENT_PREDICTOR_VERSION;
    std::unique_ptr<CUnBitArray> reader(new CUnBitArray);
    const int32_t init = reader->Init(file, CUnBitArray::DEFAULT_BUFFER_BYTES, version);
    if (init != ERROR_SUCCESS) return init;
    m_reader = std::move(reader);
    if (m_current_predictors) {
        m_predictor_x.reset(new CPredictorDecompress3950toCurrent(level));
        m_predictor_y.reset(new CPredictorDecompress3950toCurrent(level));
    } else {
        m_predictor_x.reset(new CPredictorDecompressNormal3930to3950(level));
        m_predictor_y.reset(new CPredictorDecompressNormal3930to3950(level));
    }
    return ERROR_SUCCESS;
}

int32_t CDecompressCore::SeekToFrame(int32_t frame_byte, int32_t first_frame_byte) {
    // Words are laid out from the first frame's start, so a frame starts
    // `offset` bytes into the word that holds it.
    const uint32_t offset =
        (static_cast<uint32_t>(frame_byte) - static_cast<uint32_t>(first_frame_byte)) & 3u;
    const int32_t word_start = static_cast<int32_t>(static_cast<uint32_t>(frame_byte) - offset);
    return m_reader->SeekAndFill(word_start, 8 * offset);
}

bool CDecompressCore::DecodeBlocks(uint8_t* output, int32_t count) {
    bool ok = true;
    const size_t align = static_cast<size_t>(m_block_align);
    while (count > 0) {
        const int32_t piece = count < CRC_PIECE_BLOCKS ? count : CRC_PIECE_BLOCKS;
        int32_t done = 0;
        if (!m_frame_error) {
            done = (this->*m_decode)(output, piece);
            m_crc_register = Crc32UpdateFast(m_crc_register, output, static_cast<size_t>(done) * align);
            if (done < piece) {
                // A block no valid file can hold: the frame is damaged.
                m_frame_error = true;
                ok = false;
            }
        }
        if (done < piece) WriteSilence(output + static_cast<size_t>(done) * align, piece - done);
        output += static_cast<size_t>(piece) * align;
        count -= piece;
    }
    return ok;
}

// The decode loops call the concrete classes by qualified name, so the
// predictor calls need no virtual dispatch per sample, and hold the range
// decoder in a session of locals. The current layouts decode the residuals
// of the next block before running the predictors of this one: residuals
// do not depend on the predictors, so the decoder's chain of divisions
// overlaps the predictor work. Each returns the blocks written; fewer than
// asked means an impossible block (the reader may then stand one block
// past it, which does not matter: the frame is abandoned and the next one
// found through its seek entry).
template <int Bits>
int32_t CDecompressCore::DecodeStereo(uint8_t* output, int32_t count) {
    using Predictor = CPredictorDecompress3950toCurrent;
    Predictor* predictor_x = static_cast<Predictor*>(m_predictor_x.get());
    Predictor* predictor_y = static_cast<Predictor*>(m_predictor_y.get());
    CUnBitArray::Session reader(*m_reader);
    uint32_t kx = m_state_x.k, sum_x = m_state_x.kSum;
    uint32_t ky = m_state_y.k, sum_y = m_state_y.kSum;
    int32_t last_x = m_last_x;
    int32_t i = 0;
    if (count > 0) {
        int32_t ry = reader.Decode(ky, sum_y);
        int32_t rx = reader.Decode(kx, sum_x);
        // Each residual of the next block is decoded just before the
        // predictor of the same channel runs on this block: the decoder's
        // chain of divisions then overlaps predictor work that sits close
        // to it in the instruction stream.
        for (; i + 1 < count; ++i) {
            const int32_t next_y = reader.Decode(ky, sum_y);
            const int32_t y = predictor_y->Predictor::DecompressValue(ry, last_x);
            const int32_t next_x = reader.Decode(kx, sum_x);
            const int32_t x = predictor_x->Predictor::DecompressValue(rx, y);
            last_x = x;
            if (!PutStereoBlock<Bits>(output, x, y)) break;
            output += 2 * (Bits / 8);
            ry = next_y;
            rx = next_x;
        }
        if (i + 1 == count) {
            const int32_t y = predictor_y->Predictor::DecompressValue(ry, last_x);
            const int32_t x = predictor_x->Predictor::DecompressValue(rx, y);
            last_x = x;
            if (PutStereoBlock<Bits>(output, x, y)) ++i;
        }
    }
    reader.Store();
    m_last_x = last_x;
    m_state_x = {kx, sum_x};
    m_state_y = {ky, sum_y};
    return i;
}

// Files before 3950 store X before Y and use no cross values.
template <int Bits>
int32_t CDecompressCore::DecodeStereoOld(uint8_t* output, int32_t count) {
    using Predictor = CPredictorDecompressNormal3930to3950;
    Predictor* predictor_x = static_cast<Predictor*>(m_predictor_x.get());
    Predictor* predictor_y = static_cast<Predictor*>(m_predictor_y.get());
    CUnBitArray::Session reader(*m_reader);
    uint32_t kx = m_state_x.k, sum_x = m_state_x.kSum;
    uint32_t ky = m_state_y.k, sum_y = m_state_y.kSum;
    int32_t i = 0;
    for (; i < count; ++i) {
        const int32_t x = predictor_x->Predictor::DecompressValue(reader.Decode(kx, sum_x), 0);
        const int32_t y = predictor_y->Predictor::DecompressValue(reader.Decode(ky, sum_y), 0);
        if (!PutStereoBlock<Bits>(output, x, y)) break;
        output += 2 * (Bits / 8);
    }
    reader.Store();
    m_state_x = {kx, sum_x};
    m_state_y = {ky, sum_y};
    return i;
}

// One coded channel: mono, or pseudo-stereo whose two channels are equal.
template <class Predictor, int Bits, bool Stereo>
int32_t CDecompressCore::DecodeSingle(uint8_t* output, int32_t count) {
    Predictor* predictor_x = static_cast<Predictor*>(m_predictor_x.get());
    CUnBitArray::Session reader(*m_reader);
    uint32_t kx = m_state_x.k, sum_x = m_state_x.kSum;
    int32_t i = 0;
    if (count > 0) {
        int32_t rx = reader.Decode(kx, sum_x);
        for (;;) {
            const bool more = i + 1 < count;
            const int32_t next_x = more ? reader.Decode(kx, sum_x) : 0;
            const int32_t x = predictor_x->Predictor::DecompressValue(rx, 0);
            if (Stereo) {
                if (!PutStereoBlock<Bits>(output, x, 0)) break;
                output += 2 * (Bits / 8);
            } else {
                output = PutPcmSample<Bits>(output, x);
            }
            ++i;
            if (!more) break;
            rx = next_x;
        }
    }
    reader.Store();
    m_state_x = {kx, sum_x};
    return i;
}

int32_t CDecompressCore::DecodeSilentFrame(uint8_t* output, int32_t count) {
    WriteSilence(output, count);
    return count;
}

void CDecompressCore::WriteSilence(uint8_t* output, int32_t count) {
    const uint8_t zero = m_format.wBitsPerSample == 8 ? 0x80 : 0x00;
    std::memset(output, zero, static_cast<size_t>(count) * static_cast<size_t>(m_block_align));
}

template <int Bits>
CDecompressCore::DecodeRoutine CDecompressCore::ChooseDecoder() const {
    using Current = CPredictorDecompress3950toCurrent;
    using Old = CPredictorDecompressNormal3930to3950;
    const uint32_t flags = m_special_flags;
    if (m_format.nChannels == 2) {
        if ((flags & SpecialSilentLeft) != 0 && (flags & SpecialSilentRight) != 0) {
            return &CDecompressCore::DecodeSilentFrame;
        }
        if ((flags & SpecialPseudoStereo) != 0) {
            return m_current_predictors ? &CDecompressCore::DecodeSingle<Current, Bits, true>
                                        : &CDecompressCore::DecodeSingle<Old, Bits, true>;
        }
        return m_current_predictors ? &CDecompressCore::DecodeStereo<Bits>
                                    : &CDecompressCore::DecodeStereoOld<Bits>;
    }
    if ((flags & SpecialSilentRight) != 0) return &CDecompressCore::DecodeSilentFrame;
    return m_current_predictors ? &CDecompressCore::DecodeSingle<Current, Bits, false>
                                : &CDecompressCore::DecodeSingle<Old, Bits, false>;
}

void CDecompressCore::StartFrame() {
    m_crc_register = 0xFFFFFFFFu;
    m_stored_crc = m_reader->DecodeRaw(0, 0, 0);
    m_special_flags = 0;
    if ((m_stored_crc & CRC_FLAGS_FOLLOW) != 0) {
        m_special_flags = m_reader->DecodeRaw(0, 0, 0);
        m_stored_crc &= ~CRC_FLAGS_FOLLOW;
    }
    m_predictor_x->Flush();
    m_predictor_y->Flush();
    m_reader->ResetState(m_state_x);
    m_reader->ResetState(m_state_y);
    m_reader->BeginRangeDecoding();
    m_frame_error = false;
    m_last_x = 0;
    switch (m_format.wBitsPerSample) {
    case 8: m_decode = ChooseDecoder<8>(); break;
    case 24: m_decode = ChooseDecoder<24>(); break;
    default: m_decode = ChooseDecoder<16>(); break;
    }
}

int32_t CDecompressCore::EndFrame() {
    if (m_frame_error) return ERROR_SUCCESS;
    m_reader->EndRangeDecoding();
    if (((m_crc_register ^ 0xFFFFFFFFu) >> 1) != m_stored_crc) {
        m_frame_error = true;
        return ERROR_UNDEFINED;
    }
    return ERROR_SUCCESS;
}
