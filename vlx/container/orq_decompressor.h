#ifndef VLX_CONTAINER_ORQ_DECOMPRESSOR_H
#define VLX_CONTAINER_ORQ_DECOMPRESSOR_H

#include <cstdint>
#include <memory>

#include "codec/decompress_core.h"
#include "container/corq_info.h"
#include "container/decompressor_interface.h"
#include "wav/wave_format.h"

// Decoder of a compressed audio file, optionally limited to a range of
// blocks (link files name such ranges): the file's frames, found through
// its seek table, each decoded by the frame decoder (CDecompressCore).
// Blocks come out in order, frame by frame; every complete frame is checked
// against its stored CRC. A damaged
// frame delivers silence from where the damage was found, GetData reports
// -1, and decoding resumes cleanly at the next frame through the seek
// table. Reads of versions 3930 and later.
class CORQDecompress : public IORQDecompress {
public:
    // Takes over `info` (also on failure). Negative block bounds mean the
    // start or the end of the file; bounds past the end are pulled in; a
    // finish before the start gives an empty range.
    // `*error` becomes 0, or -1 for a missing info object, a version below
    // 3930 or a format this decoder cannot produce; the caller then
    // destroys the object.
    CORQDecompress(int32_t* error, CORQInfo* info, int32_t start_block = -1,
                   int32_t finish_block = -1);
    ~CORQDecompress() override;

    CORQDecompress(const CORQDecompress&) = delete;
    CORQDecompress& operator=(const CORQDecompress&) = delete;

    // Delivers min(blocks, blocks left in the range) blocks into `buffer`.
    // Returns 0; -1 when a frame failed its CRC or held an impossible
    // sample, also one found while a Seek ran through the frame (the blocks
    // are still delivered, as silence where the damage was found); or the
    // reader's initialisation error. Throws the integer
    // 1 when the file names an invalid compression level.
    int32_t GetData(uint8_t* buffer, int32_t blocks, int32_t* delivered) override;

    // Moves to `block_offset` blocks from the start of the range (clamped
    // into the range). Returns 0, -1 when the frame could not be decoded up
    // to the target, 1000 for a read or seek failure, 2000 without memory.
    int32_t Seek(int32_t block_offset) override;

    // DECODE_* answers, the WAV header and trailer of a range, and every
    // other identifier passed on to the info object.
    InfoValue GetInfo(int32_t id, InfoValue param1 = 0, InfoValue param2 = 0) override;

    // Where the reader stands (GetStreamPosition), for decoding frames
    // apart: -1 before the first read or when unknown.
    int64_t GetReadPosition() const { return m_core.GetStreamPosition(); }
    // How the last frame ended: whether its end was reached since the
    // frame started, whether it failed (a damaged frame sends the reader to
    // the next frame's seek entry), and where the reader stood at its end,
    // before any such move (-1 when unknown).
    bool HasFrameEnded() const { return m_frame_ended; }
    bool HasFrameFailed() const { return m_frame_failed; }
    int64_t GetFrameEndPosition() const { return m_frame_end_position; }
    // The range's first block, counted from the file's start.
    int32_t GetRangeStartBlock() const { return m_start_block; }

private:
    int32_t InitializeDecompressor();
    int32_t SeekToFrame(int32_t frame);
    int32_t DecodeBlocks(uint8_t* buffer, int32_t count);

    void StartFrame();
    int32_t EndFrame();
    int32_t FrameBlocks();
    int32_t RangeBitrate();
    int32_t BlocksToMs(int32_t blocks);

    std::unique_ptr<CORQInfo> m_info;
    // After the info object, whose file its reader borrows.
    CDecompressCore m_core;
    WaveFormat m_format;

    int32_t m_version = 0;
    int32_t m_block_align = 0;
    int32_t m_blocks_per_frame = 0;
    int32_t m_total_blocks = 0;
    int32_t m_total_frames = 0;
    int32_t m_current_frame = 0;
    int32_t m_start_block = 0;
    int32_t m_finish_block = 0;
    int32_t m_current_block = 0;
    int32_t m_blocks_done_in_frame = 0;
    int32_t m_frame_blocks = 0;  // the blocks after which the current frame's CRC is checked
    bool m_ranged = false;
    bool m_initialised = false;
    bool m_current_predictors = false;  // version 3950 or later

    bool m_seek_found_damage = false;
    int64_t m_frame_end_position = -1;
    bool m_frame_ended = false;
    bool m_frame_failed = false;
};

#endif
