/*
 * Converts the fixed 32-byte file header between its struct and its stored bytes, and derives the
 * frame length from version and level. Both header functions must use the same offsets, since each
 * undoes the other.
 */
#include "container/compressed_format.h"

#include <cstring>


void PackCompressedHeader(const CompressedFileHeader& header, uint8_t* bytes) {
    std::memcpy(bytes, header.magic, 4);
    PutUInt16LE(bytes + 4, header.version);
    PutUInt16LE(bytes + 6, header.compression_level);
    PutUInt16LE(bytes + 8, header.format_flags);
    PutUInt16LE(bytes + 10, header.channels);
    PutUInt32LE(bytes + 12, header.sample_rate);
    PutUInt32LE(bytes + 16, header.wav_header_bytes);
    // The cast keeps the bit pattern, so -1 is stored as four 0xFF bytes and unpacks as -1 again.
    PutUInt32LE(bytes + 20, static_cast<uint32_t>(header.wav_trailer_bytes));
    PutUInt32LE(bytes + 24, header.total_frames);
    PutUInt32LE(bytes + 28, header.final_frame_blocks);
}

CompressedFileHeader UnpackCompressedHeader(const uint8_t* bytes) {
    CompressedFileHeader header;
    std::memcpy(header.magic, bytes, 4);
    header.version = GetUInt16LE(bytes + 4);
    header.compression_level = GetUInt16LE(bytes + 6);
    header.format_flags = GetUInt16LE(bytes + 8);
    header.channels = GetUInt16LE(bytes + 10);
    header.sample_rate = GetUInt32LE(bytes + 12);
    header.wav_header_bytes = GetUInt32LE(bytes + 16);
    header.wav_trailer_bytes = static_cast<int32_t>(GetUInt32LE(bytes + 20));
    header.total_frames = GetUInt32LE(bytes + 24);
    header.final_frame_blocks = GetUInt32LE(bytes + 28);
    return header;
}

// Versions are tested newest first, so the level matters only for 3800 to 3899: version 3850 gives
// 73728 at level 4000 but 9216 at 3000.
int32_t BlocksPerFrameFor(int32_t version, int32_t level) {
    if (version >= 3950) return 294912;
    if (version >= 3900) return 73728;
    if (version >= 3800 && level == 4000) return 73728;
    return 9216;
}
