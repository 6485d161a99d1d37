#ifndef VLX_TESTS_SUPPORT_STREAM_LAYOUT_H
#define VLX_TESTS_SUPPORT_STREAM_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Conversions between the compressed bitstream's byte order (bits from the
// most significant bit of each 32-bit word down) and the file, where each
// word is stored little-endian: stream byte n sits at file offset
// start + 4 * (n / 4) + (3 - n % 4). Written from the layout alone, so
// tests can check writer and reader against it.

// Stream bytes of the whole words stored from `start` on.
inline std::vector<uint8_t> StreamBytesFromFile(const std::vector<uint8_t>& file, size_t start = 0) {
    std::vector<uint8_t> stream;
    for (size_t word = start; word + 4 <= file.size(); word += 4) {
        for (size_t i = 0; i < 4; ++i) stream.push_back(file[word + 3 - i]);
    }
    return stream;
}

// File bytes for `stream`, zero-padded to whole words.
inline std::vector<uint8_t> FileFromStreamBytes(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> file((stream.size() + 3) / 4 * 4, 0);
    for (size_t n = 0; n < stream.size(); ++n) file[4 * (n / 4) + (3 - n % 4)] = stream[n];
    return file;
}

#endif
