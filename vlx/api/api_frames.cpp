/*
 * Reports which of a file's frames its decode range touches, and which blocks each contributes.
 * Each call has SpanOf work out the span afresh from the decompressor; frame numbers and block
 * positions seen by callers count from the start of the range, not of the file.
 */
#include <vlx.h>

#include "api/api_file.h"
#include "container/info_ids.h"

namespace {

// The frames a file's range touches: the file's frames from `first_frame`
// on, `count` of them, the range starting `start` blocks into the file.
struct FrameSpan {
    int64_t start = 0;
    int64_t finish = 0;
    int64_t blocks_per_frame = 0;
    int64_t first_frame = 0;
    int64_t count = 0;
};

bool SpanOf(vlx_file* file, FrameSpan* span) {
    if (file == nullptr || !file->Decoder()) return false;
    IORQDecompress* decoder = file->Decoder();
    span->blocks_per_frame = InfoOf(decoder, INFO_BLOCKS_PER_FRAME);
    span->start = InfoOf(decoder, DECODE_RANGE_START_BLOCK);
    const int64_t blocks = InfoOf(decoder, DECODE_RANGE_BLOCKS);
    if (span->blocks_per_frame <= 0 || span->start < 0 || blocks < 0) return false;
    span->finish = span->start + blocks;
    span->first_frame = span->start / span->blocks_per_frame;
    // Rounds up, so a frame touched in part counts: start 150, 300 blocks and 100 per frame give
    // finish 450, frames 1 to 4 and a count of 4.
    const int64_t end_frame =
        (span->finish + span->blocks_per_frame - 1) / span->blocks_per_frame;
    // Without this case an empty range at block 150 would count 2 - 1 = 1 frame.
    span->count = blocks == 0 ? 0 : end_frame - span->first_frame;
    return true;
}

}  // namespace

extern "C" {

int32_t vlx_frame_count(vlx_file* file) {
    FrameSpan span;
    if (!SpanOf(file, &span)) return VLX_ERROR_UNDEFINED;
    return static_cast<int32_t>(span.count);
}

int32_t vlx_blocks_per_frame(vlx_file* file) {
    FrameSpan span;
    if (!SpanOf(file, &span)) return 0;
    return static_cast<int32_t>(span.blocks_per_frame);
}

int32_t vlx_frame_blocks(vlx_file* file, int32_t frame, int32_t* first_block, int32_t* blocks) {
    if (first_block) *first_block = 0;
    if (blocks) *blocks = 0;
    FrameSpan span;
    if (!SpanOf(file, &span)) return VLX_ERROR_INVALID_INPUT_FILE;
    if (frame < 0 || frame >= span.count) return VLX_ERROR_BAD_PARAMETER;
    const int64_t file_frame = span.first_frame + frame;
    int64_t from = file_frame * span.blocks_per_frame;
    int64_t to = from + span.blocks_per_frame;
    // The outer frames are cut to the range: in the example above, frame 3 covers file blocks 400
    // to 500, is cut at 450, and yields first block 250 and 50 blocks.
    if (from < span.start) from = span.start;
    if (to > span.finish) to = span.finish;
    if (first_block) *first_block = static_cast<int32_t>(from - span.start);
    if (blocks) *blocks = static_cast<int32_t>(to - from);
    return VLX_OK;
}

}  // extern "C"
