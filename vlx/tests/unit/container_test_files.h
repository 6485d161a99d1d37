/*
 * Builds WAV files in memory and moves them to and from disk for tests. MakeWav takes its audio
 * from MakePcm and appends header fields to a growing Bytes through PutId, Put16 and Put32, low
 * byte first; Get16 and Get32 read such fields back. ScratchDir makes a folder before a test body
 * runs, and its Path gives names inside it for the file helpers.
 */
#ifndef VLX_TESTS_UNIT_CONTAINER_TEST_FILES_H
#define VLX_TESTS_UNIT_CONTAINER_TEST_FILES_H

// Files for the container, operations and console tests: a scratch folder,
// whole-file read and write, and deterministic PCM WAV files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vlxtest {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, just as an empty file does; FileIsThere
// tells a missing file from an empty one.
inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileIsThere(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

inline void Put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The caller must keep at + 3 inside the vector, as indexing is unchecked. Bytes are widened first
// because a uint8_t promotes to int, where a shift by 24 could reach the sign bit.
inline uint32_t Get32(const Bytes& in, size_t at) {
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

inline uint16_t Get16(const Bytes& in, size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

inline void PutId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

struct WavLayout {
    int bits = 16;
    int channels = 2;
    int32_t blocks = 1000;
    uint32_t seed = 1;
    bool extra_chunks = false;  // "LIST" before "fmt ", an odd chunk after it
    int32_t trailer = 0;        // bytes after the audio
    bool silence = false;
};

// Tones plus seeded noise, so a layout always gives the same bytes; a quiet
// signal keeps encoding quick.
inline Bytes MakePcm(const WavLayout& layout) {
    Bytes pcm;
    uint32_t state = layout.seed;
    const int32_t scale = layout.bits == 8 ? 60 : layout.bits == 16 ? 9000 : 2000000;
    for (int32_t i = 0; i < layout.blocks; i++) {
        for (int c = 0; c < layout.channels; c++) {
            state = state * 1664525u + 1013904223u;
            int32_t v = 0;
            if (!layout.silence) {
                const int32_t phase = (i * (7 + 3 * c)) % 400 - 200;
                // At 16 bits the scale of 9000 gives phase steps of 45 and noise of 0 to 90, so
                // samples stay within -9000 to 9045.
                v = phase * (scale / 200) + static_cast<int32_t>(state >> 24) % (scale / 100 + 1);
            }
            if (layout.bits == 8) {
                // 8-bit WAV samples are unsigned around 128, so silence is stored as 128, not 0.
                pcm.push_back(static_cast<uint8_t>(v + 128));
            } else if (layout.bits == 16) {
                Put16(pcm, static_cast<uint16_t>(static_cast<int16_t>(v)));
            } else {
                const uint32_t u = static_cast<uint32_t>(v);
                pcm.push_back(static_cast<uint8_t>(u));
                pcm.push_back(static_cast<uint8_t>(u >> 8));
                pcm.push_back(static_cast<uint8_t>(u >> 16));
            }
        }
    }
    return pcm;
}

// A PCM WAV file; `header_bytes` receives the length of everything in front
// of the audio.
inline Bytes MakeWav(const WavLayout& layout, size_t* header_bytes = nullptr) {
    const Bytes pcm = MakePcm(layout);
    const uint32_t align = static_cast<uint32_t>(layout.bits / 8 * layout.channels);
    Bytes wav;
    PutId(wav, "RIFF");
    Put32(wav, 0);
    PutId(wav, "WAVE");
    if (layout.extra_chunks) {
        PutId(wav, "LIST");
        Put32(wav, 6);
        wav.insert(wav.end(), {'I', 'N', 'F', 'O', 'x', 'y'});
    }
    PutId(wav, "fmt ");
    Put32(wav, 16);
    Put16(wav, 1);
    Put16(wav, static_cast<uint32_t>(layout.channels));
    Put32(wav, 44100);
    Put32(wav, 44100 * align);
    Put16(wav, align);
    Put16(wav, static_cast<uint32_t>(layout.bits));
    if (layout.extra_chunks) {
        PutId(wav, "odd ");
        Put32(wav, 3);
        // The size of 3 leaves out the final 0, the pad byte RIFF puts after an odd-sized chunk.
        wav.insert(wav.end(), {1, 2, 3, 0});
    }
    PutId(wav, "data");
    Put32(wav, static_cast<uint32_t>(pcm.size()));
    // Must be taken before the audio goes in: 44 for a plain layout, 70 with the extra chunks.
    if (header_bytes) *header_bytes = wav.size();
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    for (int32_t i = 0; i < layout.trailer; i++) wav.push_back(static_cast<uint8_t>(i * 13 + 5));
    // The RIFF size leaves out its own id and size field but counts the trailer: the default
    // layout has 44 + 4000 bytes, so 4036 replaces the zero written earlier.
    const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
    for (int i = 0; i < 4; i++) wav[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return wav;
}

// A scratch folder per test, removed afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/vlx_container_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

}  // namespace vlxtest

#endif
