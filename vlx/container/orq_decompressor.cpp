#include "container/orq_decompressor.h"

#include <cstring>
#include <limits>
#include <new>

#include "codec/crc32_fast.h"
#include "codec/pcm_block_writer.h"
#include "codec/predictor/predictor_decompress_3930.h"
#include "codec/predictor/predictor_decompress_3950.h"
#include "io/error_codes.h"
#include "wav/wave_header.h"

namespace {

constexpr int32_t FIRST_READABLE_VERSION = 3930;
constexpr int32_t FIRST_CURRENT_PREDICTOR_VERSION = 3950;
constexpr uint32_t CRC_FLAGS_FOLLOW = 0x80000000u;
constexpr int32_t CANONICAL_HEADER_BYTES = 44;
// Pieces small enough that the CRC pass reads the bytes back from cache.
constexpr int32_t CRC_PIECE_BLOCKS = 4096;

int32_t ClampToInt32(double value) {
    if (!(value < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    if (!(value > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ClampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

CORQDecompress::CORQDecompress(int32_t* error, CORQInfo* info, int32_t start_block,
                               int32_t finish_block)
    : m_info(info), m_format() {
    int32_t result = ERROR_UNDEFINED;
    if (m_info) {
        m_version = static_cast<int32_t>(m_info->GetInfo(INFO_VERSION));
        if (m_version >= FIRST_READABLE_VERSION) {
            m_info->GetInfo(INFO_WAVE_FORMAT, reinterpret_cast<InfoValue>(&m_format));
            m_block_align = static_cast<int32_t>(m_info->GetInfo(INFO_BLOCK_ALIGN));
            m_blocks_per_frame = static_cast<int32_t>(m_info->GetInfo(INFO_BLOCKS_PER_FRAME));
            m_total_blocks = static_cast<int32_t>(m_info->GetInfo(INFO_TOTAL_BLOCKS));
            m_total_frames = static_cast<int32_t>(m_info->GetInfo(INFO_TOTAL_FRAMES));
            m_current_predictors = m_version >= FIRST_CURRENT_PREDICTOR_VERSION;

            // Only 1 or 2 channels of 8, 16 or 24 bits are decodable; anything else
            // would leave the caller's buffer unwritten.
            const int32_t bits = m_format.wBitsPerSample;
            const int32_t channels = m_format.nChannels;
            const bool decodable = (channels == 1 || channels == 2) &&
                                   (bits == 8 || bits == 16 || bits == 24) &&
                                   m_block_align == channels * (bits / 8) &&
                                   m_blocks_per_frame > 0 && m_total_blocks >= 0;
            if (decodable) {
                m_start_block = start_block < 0 ? 0
                                : start_block > m_total_blocks ? m_total_blocks
                                                               : start_block;
                m_finish_block = (finish_block < 0 || finish_block >= m_total_blocks)
                                     ? m_total_blocks
                                     : finish_block;
                // An inverted range is an empty one at its start.
                if (m_finish_block < m_start_block) m_finish_block = m_start_block;
                m_ranged = m_start_block != 0 || m_finish_block != m_total_blocks;
                result = ERROR_SUCCESS;
            }
        }
    }
    if (error) *error = result;
}

CORQDecompress::~CORQDecompress() {
    // The reader reaches the file through the info object: release it first.
    m_reader.reset();
    m_predictor_x.reset();
    m_predictor_y.reset();
    m_info.reset();
}

int32_t CORQDecompress::InitializeDecompressor() {
    if (m_initialised) return ERROR_SUCCESS;
    // The concrete reader type lets the decode loops inline the residual
    // decoder.
    std::unique_ptr<CUnBitArray> reader(new CUnBitArray);
    const int32_t init = reader->Init(this, CUnBitArray::DEFAULT_BUFFER_BYTES, m_version);
    if (init != ERROR_SUCCESS) return init;
    m_reader = std::move(reader);
    const int32_t level = static_cast<int32_t>(m_info->GetInfo(INFO_COMPRESSION_LEVEL));
    if (m_current_predictors) {
        m_predictor_x.reset(new CPredictorDecompress3950toCurrent(level));
        m_predictor_y.reset(new CPredictorDecompress3950toCurrent(level));
    } else {
        m_predictor_x.reset(new CPredictorDecompressNormal3930to3950(level));
        m_predictor_y.reset(new CPredictorDecompressNormal3930to3950(level));
    }
    m_initialised = true;
    return Seek(0);
}

int32_t CORQDecompress::GetData(uint8_t* buffer, int32_t blocks, int32_t* delivered) {
    if (delivered) *delivered = 0;
    if (!m_info) return ERROR_UNDEFINED;
    const int32_t init = InitializeDecompressor();
    if (init != ERROR_SUCCESS) return init;

    int32_t count = m_finish_block - m_current_block;
    if (blocks < count) count = blocks;
    if (count < 0) count = 0;
    int32_t result = DecodeBlocks(buffer, count);
    if (m_seek_found_damage) {
        // The frame failed while a seek ran through it; its blocks are
        // silence, and the caller hears of it with the first data.
        m_seek_found_damage = false;
        result = ERROR_UNDEFINED;
    }
    m_current_block += count;
    if (delivered) *delivered = count;
    return result;
}

int32_t CORQDecompress::Seek(int32_t block_offset) {
    if (!m_info) return ERROR_UNDEFINED;
    int32_t result = InitializeDecompressor();
    if (result != ERROR_SUCCESS) return result;

    int64_t wanted = static_cast<int64_t>(m_start_block) + block_offset;
    if (wanted >= m_finish_block) wanted = static_cast<int64_t>(m_finish_block) - 1;
    if (wanted < m_start_block) wanted = m_start_block;
    const int32_t target = static_cast<int32_t>(wanted);
    const int32_t frame = target / m_blocks_per_frame;
    const int32_t skip = target % m_blocks_per_frame;

    // Position and frame stay in step even when the reader fails.
    m_current_frame = frame;
    m_current_block = target - skip;
    m_blocks_done_in_frame = 0;
    m_seek_found_damage = false;
    result = SeekToFrame(frame);
    if (result != ERROR_SUCCESS) return result;

    if (skip > 0) {
        // A frame can only be decoded from its start: run through the blocks
        // before the target and drop them.
        const size_t skip_bytes = static_cast<size_t>(skip) * static_cast<size_t>(m_block_align);
        std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[skip_bytes]);
        if (!scratch) return ERROR_INSUFFICIENT_MEMORY;
        int32_t got = 0;
        const int32_t skipped = GetData(scratch.get(), skip, &got);
        if (got < skip) return ERROR_UNDEFINED;
        m_seek_found_damage = skipped == ERROR_UNDEFINED;
    }
    m_current_block = target;
    return ERROR_SUCCESS;
}

int32_t CORQDecompress::SeekToFrame(int32_t frame) {
    // Past the last frame there is nothing to read; the position is only
    // reached after the final block has been delivered.
    if (frame < 0 || frame >= m_total_frames) return ERROR_SUCCESS;
    const int32_t start = static_cast<int32_t>(m_info->GetInfo(INFO_SEEK_BYTE, frame));
    const int32_t first = static_cast<int32_t>(m_info->GetInfo(INFO_SEEK_BYTE, 0));
    // Words are laid out from the first frame's start, so a frame starts
    // `offset` bytes into the word that holds it.
    const uint32_t offset = (static_cast<uint32_t>(start) - static_cast<uint32_t>(first)) & 3u;
    const int32_t word_start = static_cast<int32_t>(static_cast<uint32_t>(start) - offset);
    return m_reader->SeekAndFill(word_start, 8 * offset);
}

int32_t CORQDecompress::DecodeBlocks(uint8_t* buffer, int32_t count) {
    int32_t result = ERROR_SUCCESS;
    uint8_t* output = buffer;
    while (count > 0) {
        if (m_blocks_done_in_frame == 0) StartFrame();
        int32_t batch = m_frame_blocks - m_blocks_done_in_frame;
        if (count < batch) batch = count;
        if (!DecodeBatch(output, batch)) result = ERROR_UNDEFINED;
        output += static_cast<size_t>(batch) * static_cast<size_t>(m_block_align);
        m_blocks_done_in_frame += batch;
        count -= batch;
        if (m_blocks_done_in_frame == m_frame_blocks && EndFrame() != ERROR_SUCCESS) {
            result = ERROR_UNDEFINED;
        }
    }
    return result;
}

bool CORQDecompress::DecodeBatch(uint8_t* output, int32_t count) {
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
int32_t CORQDecompress::DecodeStereo(uint8_t* output, int32_t count) {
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
int32_t CORQDecompress::DecodeStereoOld(uint8_t* output, int32_t count) {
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
int32_t CORQDecompress::DecodeSingle(uint8_t* output, int32_t count) {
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

int32_t CORQDecompress::DecodeSilentFrame(uint8_t* output, int32_t count) {
    WriteSilence(output, count);
    return count;
}

void CORQDecompress::WriteSilence(uint8_t* output, int32_t count) {
    const uint8_t zero = m_format.wBitsPerSample == 8 ? 0x80 : 0x00;
    std::memset(output, zero, static_cast<size_t>(count) * static_cast<size_t>(m_block_align));
}

template <int Bits>
CORQDecompress::DecodeRoutine CORQDecompress::ChooseDecoder() const {
    using Current = CPredictorDecompress3950toCurrent;
    using Old = CPredictorDecompressNormal3930to3950;
    const uint32_t flags = m_special_flags;
    if (m_format.nChannels == 2) {
        if ((flags & SpecialSilentLeft) != 0 && (flags & SpecialSilentRight) != 0) {
            return &CORQDecompress::DecodeSilentFrame;
        }
        if ((flags & SpecialPseudoStereo) != 0) {
            return m_current_predictors ? &CORQDecompress::DecodeSingle<Current, Bits, true>
                                        : &CORQDecompress::DecodeSingle<Old, Bits, true>;
        }
        return m_current_predictors ? &CORQDecompress::DecodeStereo<Bits>
                                    : &CORQDecompress::DecodeStereoOld<Bits>;
    }
    if ((flags & SpecialSilentRight) != 0) return &CORQDecompress::DecodeSilentFrame;
    return m_current_predictors ? &CORQDecompress::DecodeSingle<Current, Bits, false>
                                : &CORQDecompress::DecodeSingle<Old, Bits, false>;
}

void CORQDecompress::StartFrame() {
    m_frame_end_position = -1;
    m_frame_ended = false;
    m_frame_failed = false;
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
    m_frame_blocks = FrameBlocks();
}

// The file's last frame is usually shorter than the others; its CRC covers
// exactly its own blocks, so it is checked once all of them are out. Not when
// a range ends inside it (its CRC cannot be completed), and not for files
// before 3950, whose short last frames have always been taken unchecked: such
// a frame runs on to the full frame length, which the blocks never reach.
int32_t CORQDecompress::FrameBlocks() {
    if (!m_current_predictors || m_finish_block != m_total_blocks) return m_blocks_per_frame;
    if (m_current_frame != m_total_frames - 1) return m_blocks_per_frame;
    const int64_t final_blocks = static_cast<int64_t>(m_info->GetInfo(INFO_FINAL_FRAME_BLOCKS));
    if (final_blocks <= 0 || final_blocks > m_blocks_per_frame ||
        static_cast<int64_t>(m_current_frame) * m_blocks_per_frame + final_blocks != m_total_blocks) {
        return m_blocks_per_frame;
    }
    return static_cast<int32_t>(final_blocks);
}

int32_t CORQDecompress::EndFrame() {
    m_blocks_done_in_frame = 0;
    m_current_frame += 1;
    int32_t result = ERROR_SUCCESS;
    if (!m_frame_error) {
        m_reader->EndRangeDecoding();
        if (((m_crc_register ^ 0xFFFFFFFFu) >> 1) != m_stored_crc) {
            m_frame_error = true;
            result = ERROR_UNDEFINED;
        }
    }
    m_frame_end_position = m_reader->GetStreamPosition();
    m_frame_ended = true;
    m_frame_failed = m_frame_error;
    // A damaged frame may have consumed any number of bytes: pick the next
    // frame up from the seek table instead of where the reader stopped.
    if (m_frame_error) SeekToFrame(m_current_frame);
    return result;
}

int32_t CORQDecompress::BlocksToMs(int32_t blocks) {
    const int32_t rate = static_cast<int32_t>(m_info->GetInfo(INFO_SAMPLE_RATE));
    if (rate <= 0) return 0;
    return ClampToInt32(static_cast<double>(blocks) * 1000.0 / rate);
}

// The bytes of every frame the range touches, each weighted by the share of
// its blocks inside the range, over the range's length. Kept in 64 bits:
// frame bytes times block counts overflow 32 bits for ordinary frames.
int32_t CORQDecompress::RangeBitrate() {
    const int64_t bpf = m_blocks_per_frame;
    const int64_t start = m_start_block;
    const int64_t finish = m_finish_block;
    int64_t bytes = 0;
    for (int64_t frame = start / bpf; frame * bpf < finish && frame < m_total_frames; ++frame) {
        const InfoValue index = static_cast<InfoValue>(frame);
        const int64_t frame_bytes = static_cast<int32_t>(m_info->GetInfo(INFO_FRAME_BYTES, index));
        const int64_t frame_blocks = static_cast<int32_t>(m_info->GetInfo(INFO_FRAME_BLOCKS, index));
        if (frame_bytes <= 0 || frame_blocks <= 0) continue;
        const int64_t first = frame * bpf;
        const int64_t from = start > first ? start : first;
        const int64_t to = finish < first + frame_blocks ? finish : first + frame_blocks;
        if (to > from) bytes += frame_bytes * (to - from) / frame_blocks;
    }
    const int32_t ms = BlocksToMs(m_finish_block - m_start_block);
    return ms > 0 ? ClampToInt32(bytes * 8 / ms) : 0;
}

InfoValue CORQDecompress::GetInfo(int32_t id, InfoValue param1, InfoValue param2) {
    if (!m_info) return ERROR_UNDEFINED;
    switch (id) {
    case DECODE_POSITION_BLOCKS: return m_current_block - m_start_block;
    case DECODE_POSITION_MS: return BlocksToMs(m_current_block);
    case DECODE_RANGE_BLOCKS: return m_finish_block - m_start_block;
    case DECODE_RANGE_MS: return BlocksToMs(m_finish_block - m_start_block);
    case DECODE_FRAME_BITRATE: return m_info->GetInfo(INFO_FRAME_BITRATE, m_current_frame);
    case DECODE_RANGE_BITRATE:
        return m_ranged ? RangeBitrate() : m_info->GetInfo(INFO_AVERAGE_BITRATE);
    default: break;
    }
    if (m_ranged) {
        switch (id) {
        case INFO_WAV_HEADER_BYTES: return CANONICAL_HEADER_BYTES;
        case INFO_WAV_TRAILER_BYTES: return 0;
        case INFO_WAV_HEADER_DATA: {
            uint8_t* buffer = reinterpret_cast<uint8_t*>(param1);
            if (buffer == nullptr || param2 < CANONICAL_HEADER_BYTES) return ERROR_UNDEFINED;
            WaveHeader header;
            const uint32_t data_bytes = static_cast<uint32_t>(m_finish_block - m_start_block) *
                                        static_cast<uint32_t>(m_block_align);
            FillWaveHeader(&header, static_cast<int32_t>(data_bytes), &m_format, 0);
            std::memcpy(buffer, &header, sizeof header);
            return ERROR_SUCCESS;
        }
        case INFO_WAV_TRAILER_DATA: return ERROR_SUCCESS;
        default: break;
        }
    }
    return m_info->GetInfo(id, param1, param2);
}
