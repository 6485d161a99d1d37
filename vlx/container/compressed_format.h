#ifndef VLX_CONTAINER_COMPRESSED_FORMAT_H
#define VLX_CONTAINER_COMPRESSED_FORMAT_H

#include <cstdint>

#include "io/byte_order.h"

// Fixed facts of the compressed audio file. Every multi-byte field is
// little-endian. Layout of a file as this version writes it:
//
//   offset      width  field
//   0           4      magic "VLX "
//   4           2      version (3960)
//   6           2      compression level
//   8           2      format flags
//   10          2      channels
//   12          4      sample rate
//   16          4      stored WAV header bytes H (0 when none is stored)
//   20          4      WAV trailer bytes (signed)
//   24          4      total frames (0 until the file is finalised)
//   28          4      blocks in the final frame
//   32          4      peak level (flag 4), -1 while writing
//   36          4      seek table entries E (flag 16)
//   40          H      stored WAV header
//   40+H        4E     seek table: stream byte position of each frame
//   40+H+4E            frames, then the WAV trailer, then an optional tag

constexpr int32_t FILE_VERSION_WRITTEN = 3960;
constexpr int32_t FILE_VERSION_OLDEST_DECODED = 3930;
constexpr int32_t COMPRESSED_HEADER_BYTES = 32;
constexpr uint32_t BLOCKS_PER_FRAME_WRITTEN = 294912;  // 0x48000
constexpr uint32_t DESCRIPTOR_SEARCH_LIMIT = 0x100000;

constexpr uint16_t FORMAT_FLAG_8_BIT = 1;
constexpr uint16_t FORMAT_FLAG_BIT1 = 2;
constexpr uint16_t FORMAT_FLAG_HAS_PEAK_LEVEL = 4;
constexpr uint16_t FORMAT_FLAG_24_BIT = 8;
constexpr uint16_t FORMAT_FLAG_HAS_SEEK_COUNT = 16;
constexpr uint16_t FORMAT_FLAG_NO_WAV_HEADER = 32;

// The first 32 bytes of a compressed file, decoded.
struct CompressedFileHeader {
    char magic[4];
    uint16_t version;
    uint16_t compression_level;
    uint16_t format_flags;
    uint16_t channels;
    uint32_t sample_rate;
    uint32_t wav_header_bytes;
    int32_t wav_trailer_bytes;
    uint32_t total_frames;
    uint32_t final_frame_blocks;
};

// Serialises `header` into exactly COMPRESSED_HEADER_BYTES bytes.
void PackCompressedHeader(const CompressedFileHeader& header, uint8_t* bytes);
// Reads a header from COMPRESSED_HEADER_BYTES bytes.
CompressedFileHeader UnpackCompressedHeader(const uint8_t* bytes);

// Frame length in blocks for files of `version` at `level`: 294,912 from
// 3950 on, 73,728 for 3900-3949 and for 3800-3899 at level 4000, else 9,216.
int32_t BlocksPerFrameFor(int32_t version, int32_t level);

#endif
