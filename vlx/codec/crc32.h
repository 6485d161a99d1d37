#ifndef VLX_CODEC_CRC32_H
#define VLX_CODEC_CRC32_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/byte_order.h"

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the checksum of
// each frame's PCM bytes. The register starts at CRC32_INITIAL and is
// finished by XOR with CRC32_INITIAL.

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr uint32_t CRC32_INITIAL = 0xFFFFFFFFu;

// entry[i]: the register after shifting byte i through eight steps.
struct Crc32Table {
    uint32_t entry[256];
};

constexpr Crc32Table MakeCrc32Table() {
    Crc32Table table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int step = 0; step < 8; ++step) {
            crc = (crc & 1u) ? (crc >> 1) ^ CRC32_POLYNOMIAL : crc >> 1;
        }
        table.entry[i] = crc;
    }
    return table;
}

// Built at compile time, so it is complete before any code can use it.
inline constexpr Crc32Table CrcTable = MakeCrc32Table();

// entry[k][i]: byte i followed by k zero bytes (entry[0] is CrcTable),
// which lets 4 or 8 bytes be folded in with independent lookups.
struct Crc32WideTable {
    uint32_t entry[8][256];
};

constexpr Crc32WideTable MakeCrc32WideTable() {
    Crc32WideTable table{};
    for (uint32_t i = 0; i < 256; ++i) table.entry[0][i] = CrcTable.entry[i];
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t prev = table.entry[k - 1][i];
            table.entry[k][i] = (prev >> 8) ^ CrcTable.entry[prev & 0xFFu];
        }
    }
    return table;
}

inline constexpr Crc32WideTable CrcWideTable = MakeCrc32WideTable();

// Runs one byte through the register.
inline uint32_t Crc32Update(uint32_t crc, uint8_t byte) {
    return (crc >> 8) ^ CrcTable.entry[(crc ^ byte) & 0xFFu];
}

// Runs four bytes, given as a little-endian word (first byte lowest),
// through the register.
inline uint32_t Crc32UpdateWord(uint32_t crc, uint32_t word) {
    crc ^= word;
    return CrcWideTable.entry[3][crc & 0xFFu] ^ CrcWideTable.entry[2][(crc >> 8) & 0xFFu] ^
           CrcWideTable.entry[1][(crc >> 16) & 0xFFu] ^ CrcWideTable.entry[0][crc >> 24];
}

// Runs `count` bytes through the register, in order, eight at a time
// where it can.
inline uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
    while (count >= 8) {
        const uint32_t a = crc ^ GetUInt32LE(bytes);
        const uint32_t b = GetUInt32LE(bytes + 4);
        crc = CrcWideTable.entry[7][a & 0xFFu] ^ CrcWideTable.entry[6][(a >> 8) & 0xFFu] ^
              CrcWideTable.entry[5][(a >> 16) & 0xFFu] ^ CrcWideTable.entry[4][a >> 24] ^
              CrcWideTable.entry[3][b & 0xFFu] ^ CrcWideTable.entry[2][(b >> 8) & 0xFFu] ^
              CrcWideTable.entry[1][(b >> 16) & 0xFFu] ^ CrcWideTable.entry[0][b >> 24];
        bytes += 8;
        count -= 8;
    }
    if (count >= 4) {
        crc = Crc32UpdateWord(crc, GetUInt32LE(bytes));
        bytes += 4;
        count -= 4;
    }
    while (count-- > 0) crc = Crc32Update(crc, *bytes++);
    return crc;
}

#endif
