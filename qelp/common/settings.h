#ifndef QELP_COMMON_SETTINGS_H
#define QELP_COMMON_SETTINGS_H

#include <cstdint>

// The options of one run. The command line or the library fills them once;
// while decompressing, each block's order and record byte overwrite
// `context_order` and `record_mode` of the run's own copy, so every later
// stage reads the values of the block in hand.
struct qelp_settings {
    uint32_t block_size;     // a multiple of 32768, at most 4128768
    uint32_t context_order;  // 0 (unlimited) or 3..255
    uint32_t verbosity;      // non-zero: banner; bit 0: per-block messages
    int32_t compress_mode;   // 1 compress, 0 decompress
    uint8_t record_mode;     // bits 0-6 record size (1..127), bit 7 incremental
    uint32_t threads;        // 0: one per processor the process may use
};

constexpr int8_t version_major = 1;
constexpr int8_t version_minor = 12;

// The stream header written by the compressor names format 1.11.
constexpr uint8_t format_major = 1;
constexpr uint8_t format_minor = 11;

constexpr uint32_t default_block_size = 1703936;

// The most threads a run takes (-j1024).
constexpr uint32_t most_threads = 1024;

// The values a run starts from when no option changes them.
constexpr qelp_settings default_settings() { return qelp_settings{default_block_size, 6, 0, 1, 0x01, 0}; }

// True when bit 0 of the verbosity asks for per-block progress messages.
inline bool settings_progress(const qelp_settings& settings) { return (settings.verbosity & 1u) != 0; }

#endif
