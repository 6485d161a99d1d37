#include "container/orq_decompressor.h"

#include <cstring>
#include <limits>
#include <new>

#include "io/cio.h"
#include "io/error_codes.h"
#include "wav/wave_header.h"

namespace {

constexpr int32_t FIRST_READABLE_VERSION = 3930;
constexpr int32_t CANONICAL_HEADER_BYTES = 44;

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
            m_current_predictors = m_version >= CDecompressCore::FIRST_CURRENT_PREDICTOR_VERSION;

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

// The frame decoder's reader borrows the info object's file: it is declared
// after the info object, so it goes first.
CORQDecompress::~CORQDecompress() = default;

int32_t CORQDecompress::InitializeDecompressor() {
    if (m_initialised) return ERROR_SUCCESS;
    CIO* file = reinterpret_cast<CIO*>(m_info->GetInfo(INFO_FILE_OBJECT));
    const int32_t level = static_cast<int32_t>(m_info->GetInfo(INFO_COMPRESSION_LEVEL));
    const int32_t init = m_core.Start(file, m_format, m_version, level);
    if (init != ERROR_SUCCESS) return init;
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
    return m_core.SeekToFrame(start, first);
}

int32_t CORQDecompress::DecodeBlocks(uint8_t* buffer, int32_t count) {
    int32_t result = ERROR_SUCCESS;
    uint8_t* output = buffer;
    while (count > 0) {
        if (m_blocks_done_in_frame == 0) StartFrame();
        int32_t batch = m_frame_blocks - m_blocks_done_in_frame;
        if (count < batch) batch = count;
        if (!m_core.DecodeBlocks(output, batch)) result = ERROR_UNDEFINED;
        output += static_cast<size_t>(batch) * static_cast<size_t>(m_block_align);
        m_blocks_done_in_frame += batch;
        count -= batch;
        if (m_blocks_done_in_frame == m_frame_blocks && EndFrame() != ERROR_SUCCESS) {
            result = ERROR_UNDEFINED;
        }
    }
    return result;
}

void CORQDecompress::StartFrame() {
    m_frame_end_position = -1;
    m_frame_ended = false;
    m_frame_failed = false;
    m_core.StartFrame();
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
    const int32_t result = m_core.EndFrame();
    m_frame_end_position = m_core.GetStreamPosition();
    m_frame_ended = true;
    m_frame_failed = m_core.HasFrameFailed();
    // A damaged frame may have consumed any number of bytes: pick the next
    // frame up from the seek table instead of where the reader stopped.
    if (m_frame_failed) SeekToFrame(m_current_frame);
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
    case DECODE_RANGE_START_BLOCK: return m_start_block;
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
