#ifndef VLX_CODEC_CRC32_H
#define VLX_CODEC_CRC32_H

#include <cstddef>
#include <cstdint>

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the checksum of
// each frame's PCM bytes. The register starts at CRC32_INITIAL and is
// finished by XOR with CRC32_INITIAL.

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr uint32_t CRC32_INITIAL = 0xFFFFFFFFu;

struct Crc32Table {
    uint32_t entry[256];
};

// Entry i: the register after shifting byte i through eight steps. Built at
// compile time, so it is complete before any code can use it.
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

inline constexpr Crc32Table CrcTable = MakeCrc32Table();

// Runs one byte through the register.
inline uint32_t Crc32Update(uint32_t crc, uint8_t byte) {
    return (crc >> 8) ^ CrcTable.entry[(crc ^ byte) & 0xFFu];
}

// Runs `count` bytes through the register, in order.
inline uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) crc = Crc32Update(crc, bytes[i]);
    return crc;
}

#endif
