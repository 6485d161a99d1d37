#ifndef QELP_CLI_SETTINGS_H
#define QELP_CLI_SETTINGS_H

#include <cstdint>

// The process-wide settings. The option scan fills them once; while
// decompressing, each block's order and record byte overwrite
// `context_order` and `record_mode`, so every later stage reads the values of
// the block in hand.
struct qelp_settings {
    uint32_t block_size;     // a multiple of 32768, at most 4128768
    uint32_t context_order;  // 0 (unlimited) or 3..255
    uint32_t verbosity;      // non-zero: banner; bit 0: per-block messages
    int32_t compress_mode;   // 1 compress, 0 decompress
    uint8_t record_mode;     // bits 0-6 record size (1..127), bit 7 incremental
};

extern qelp_settings settings;

constexpr int8_t version_major = 1;
constexpr int8_t version_minor = 12;

// The stream header written by the compressor names format 1.11.
constexpr uint8_t format_major = 1;
constexpr uint8_t format_minor = 11;

constexpr uint32_t default_block_size = 1703936;

// Restores the initial values; tests call it so each starts clean.
void settings_reset();

// True when bit 0 of the verbosity asks for per-block progress messages.
inline bool settings_progress() { return (settings.verbosity & 1u) != 0; }

#endif
