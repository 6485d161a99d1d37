#ifndef VLX_TESTS_UNIT_DECOMPRESS_FIXTURE_H
#define VLX_TESTS_UNIT_DECOMPRESS_FIXTURE_H

// Compressed test files made by the real compressor, opened the way the
// whole-file operations open them, plus seeded PCM of several kinds.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "container/corq_info.h"
#include "container/orq_compressor.h"
#include "container/orq_decompressor.h"
#include "support/pcm_format.h"
#include "wav/wave_format.h"

namespace decompress_test {

constexpr int32_t kFrameBlocks = 294912;

// Tonal content with seeded noise; `loud_from` blocks on, the left channel
// carries values beyond 16 bits (only meaningful for 24-bit formats).
inline std::vector<uint8_t> MakePcm(const WaveFormat& format, int32_t blocks, uint32_t seed,
                                    int32_t loud_from = -1) {
    std::mt19937 random(seed);
    const int bits = format.wBitsPerSample;
    const int32_t max = (1 << (bits - 1)) - 1;
    std::uniform_int_distribution<int32_t> noise(-max / 100 - 1, max / 100 + 1);
    std::vector<uint8_t> pcm;
    pcm.reserve(static_cast<size_t>(blocks) * format.nBlockAlign);
    for (int32_t i = 0; i < blocks; ++i) {
        for (int c = 0; c < format.nChannels; ++c) {
            double wave = 0.4 * std::sin(0.02 * i * (c + 1)) + 0.1 * std::sin(0.37 * i);
            int32_t value = static_cast<int32_t>(wave * max) + noise(random);
            if (bits == 24 && loud_from >= 0 && i >= loud_from && c == 0) value = 100000;
            if (bits == 24 && loud_from >= 0 && i < loud_from) value /= 512;
            if (bits == 8) {
                pcm.push_back(static_cast<uint8_t>(value + 128));
            } else {
                for (int byte = 0; byte < bits / 8; ++byte) {
                    pcm.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * byte)));
                }
            }
        }
    }
    return pcm;
}

class TempFile {
public:
    TempFile() {
        std::string pattern = testing::TempDir() + "vlx-decompress-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        m_name = name.data();
    }
    ~TempFile() { std::remove(m_name.c_str()); }
    const char* Name() const { return m_name.c_str(); }

    std::vector<uint8_t> Read() const {
        std::ifstream in(m_name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(m_name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string m_name;
};

// Compresses `pcm` into `file`, storing `header` as the WAV header (none
// when empty).
inline void Compress(const TempFile& file, const WaveFormat& format, int32_t level,
                     const std::vector<uint8_t>& pcm, const std::vector<uint8_t>& header = {}) {
    CORQCompress compressor;
    ASSERT_EQ(0, compressor.StartToFile(file.Name(), &format, static_cast<int32_t>(pcm.size()),
                                        level, header.empty() ? nullptr : header.data(),
                                        header.empty() ? -1 : static_cast<int32_t>(header.size())));
    ASSERT_EQ(0, compressor.AddData(pcm.data(), static_cast<int32_t>(pcm.size())));
    ASSERT_EQ(0, compressor.Finish(nullptr, 0, 0));
}

// Opens `name` as the operations do; null (with a test failure) when the
// container or the decompressor refuse it.
inline std::unique_ptr<CORQDecompress> Open(const char* name, int32_t start = -1,
                                            int32_t finish = -1) {
    int32_t error = -1;
    CORQInfo* info = new CORQInfo(&error, name);
    if (error != 0) {
        delete info;
        ADD_FAILURE() << "container refused " << name;
        return nullptr;
    }
    std::unique_ptr<CORQDecompress> decompressor(new CORQDecompress(&error, info, start, finish));
    EXPECT_EQ(0, error);
    if (error != 0) return nullptr;
    return decompressor;
}

// Everything left in the range, in requests of `chunk` blocks; `results`
// collects each request's result.
inline std::vector<uint8_t> DecodeAll(CORQDecompress& decompressor, int32_t chunk,
                                      std::vector<int32_t>* results = nullptr) {
    const int32_t align = static_cast<int32_t>(decompressor.GetInfo(INFO_BLOCK_ALIGN));
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk) * align);
    for (;;) {
        int32_t delivered = -1;
        const int32_t result = decompressor.GetData(buffer.data(), chunk, &delivered);
        if (results) results->push_back(result);
        if (delivered <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<size_t>(delivered) * align);
    }
    return out;
}

// File offset of stream byte `position` (stream words are stored
// little-endian from the first frame's start `first`).
inline size_t FileOffset(int32_t position, int32_t first) {
    const int32_t relative = position - first;
    return static_cast<size_t>(first + (relative & ~3) + (3 - (relative & 3)));
}

}  // namespace decompress_test

#endif
