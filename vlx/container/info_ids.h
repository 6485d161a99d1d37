#ifndef VLX_CONTAINER_INFO_IDS_H
#define VLX_CONTAINER_INFO_IDS_H

#include <cstdint>

// GetInfo answers are signed 32-bit values, except the object identifiers
// (INFO_FILE_OBJECT, INFO_TAG_OBJECT) and buffer parameters, which carry
// pointers. The type is therefore pointer-sized: on the 32-bit target it is
// exactly the 32-bit value the format speaks of; on 64-bit builds plain
// values are sign-extended 32-bit numbers.
using InfoValue = intptr_t;

enum InfoId : int32_t {
    INFO_VERSION = 1000,
    INFO_COMPRESSION_LEVEL = 1001,
    INFO_FORMAT_FLAGS = 1002,
    INFO_SAMPLE_RATE = 1003,
    INFO_BITS_PER_SAMPLE = 1004,
    INFO_BYTES_PER_SAMPLE = 1005,
    INFO_CHANNELS = 1006,
    INFO_BLOCK_ALIGN = 1007,
    INFO_BLOCKS_PER_FRAME = 1008,
    INFO_FINAL_FRAME_BLOCKS = 1009,
    INFO_TOTAL_FRAMES = 1010,
    INFO_WAV_HEADER_BYTES = 1011,
    INFO_WAV_TRAILER_BYTES = 1012,
    INFO_WAV_DATA_BYTES = 1013,
    INFO_WAV_TOTAL_BYTES = 1014,
    INFO_FILE_BYTES = 1015,
    INFO_TOTAL_BLOCKS = 1016,
    INFO_LENGTH_MS = 1017,
    INFO_AVERAGE_BITRATE = 1018,
    INFO_FRAME_BITRATE = 1019,
    INFO_DECOMPRESSED_BITRATE = 1020,
    INFO_PEAK_LEVEL = 1021,
    INFO_SEEK_BIT = 1022,
    INFO_SEEK_BYTE = 1023,
    INFO_WAV_HEADER_DATA = 1024,
    INFO_WAV_TRAILER_DATA = 1025,
    INFO_WAVE_FORMAT = 1026,
    INFO_FILE_OBJECT = 1027,
    INFO_FRAME_BYTES = 1028,
    INFO_FRAME_BLOCKS = 1029,
    INFO_TAG_OBJECT = 1030,
};

// The decompressor's own identifiers; every other one goes to CORQInfo.
enum DecodeId : int32_t {
    DECODE_POSITION_BLOCKS = 2000,
    DECODE_POSITION_MS = 2001,
    DECODE_RANGE_BLOCKS = 2002,
    DECODE_RANGE_MS = 2003,
    DECODE_FRAME_BITRATE = 2004,
    DECODE_RANGE_BITRATE = 2005,
    // The file's block that is block 0 of the range.
    DECODE_RANGE_START_BLOCK = 2006,
};

#endif
