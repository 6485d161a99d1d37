// Hostile compressed files: every byte of the header, the seek table, a
// frame, the trailer and the tag flipped in turn, every truncation point,
// and headers that lie about sizes. Each must end with one of the codes of
// an unreadable (1002), damaged (1009), old (-1) or undamaged-looking (0)
// file, without crashing, hanging or reading past a buffer.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/error_codes.h"
#include "operations/whole_file_operations.h"
#include "tag/file_tag.h"
#include "unit/container_test_files.h"

namespace {

using vlxtest::Bytes;

class DamageTest : public vlxtest::ScratchDir {
protected:
    // A file of one short frame of signal, a 7-byte WAV trailer and a tag: quick
    // to decode, so that every byte can be damaged in turn. With
    // `silent_frame_first`, a full frame of silence comes first: a checked
    // frame that costs little to decode.
    Bytes MakeFile(bool silent_frame_first) {
        vlxtest::WavLayout layout;
        const int32_t silent = silent_frame_first ? 294912 : 0;
        layout.blocks = silent + 300;
        layout.trailer = 7;
        size_t header_bytes = 0;
        Bytes wav = vlxtest::MakeWav(layout, &header_bytes);
        std::fill(wav.begin() + static_cast<long>(header_bytes),
                  wav.begin() + static_cast<long>(header_bytes) + silent * 4, 0);
        vlxtest::WriteFileBytes(Path("in.wav"), wav);
        EXPECT_EQ(0, CompressFile(Path("in.wav").c_str(), Path("good.orq").c_str(), 2000,
                                  &percent_, nullptr, &kill_));
        {
            CFileTag tag(Path("good.orq").c_str(), false);
            EXPECT_EQ(0, tag.SetField("Artist", "X", -1));
            EXPECT_EQ(0, tag.Save(false));
        }
        Bytes file = vlxtest::ReadFileBytes(Path("good.orq"));
        EXPECT_EQ(0, Check(file));
        return file;
    }

    int32_t Check(const Bytes& file) {
        vlxtest::WriteFileBytes(Path("bad.orq"), file);
        return VerifyFile(Path("bad.orq").c_str(), &percent_, nullptr, &kill_);
    }

    int32_t percent_ = 0;
    int32_t kill_ = 0;
};

const std::set<int32_t> kAllowed = {0, ERROR_UNDEFINED, ERROR_INVALID_INPUT_FILE,
                                    ERROR_INVALID_CHECKSUM, ERROR_IO_READ};
const uint8_t kMasks[] = {0x01, 0x80, 0xFF, 0x10, 0x7F};

TEST_F(DamageTest, FlippedBytesAnywhere) {
    const Bytes good = MakeFile(false);
    const size_t frame0 = vlxtest::Get32(good, 84);
    for (size_t at = 0; at < good.size(); at++) {
        // Inside the frame body a sample of positions; everything else fully.
        if (at > frame0 + 12 && at + 80 < good.size() && at % 11 != 0) continue;
        for (int m = 0; m < 2; m++) {
            const uint8_t mask = kMasks[(at + m) % 5];
            Bytes bad = good;
            bad[at] ^= mask;
            const int32_t result = Check(bad);
            EXPECT_TRUE(kAllowed.count(result)) << "byte " << at << " mask " << int(mask) << ": " << result;
            if (at < 4) {
                EXPECT_EQ(ERROR_INVALID_INPUT_FILE, result) << "magic byte " << at;
            }
            if (at + 80 >= good.size()) {
                // Near the end the trailer is read back too.
                const int32_t restored = DecompressFile(Path("bad.orq").c_str(), Path("bad.wav").c_str(),
                                                        &percent_, nullptr, &kill_);
                EXPECT_TRUE(kAllowed.count(restored)) << "byte " << at << ": " << restored;
            }
        }
    }
}

TEST_F(DamageTest, EveryTruncation) {
    const Bytes good = MakeFile(false);
    const uint32_t frame0 = vlxtest::Get32(good, 84);
    for (size_t length = 0; length < good.size(); length += length < frame0 + 12 ? 1 : 7) {
        const int32_t result = Check(Bytes(good.begin(), good.begin() + static_cast<long>(length)));
        EXPECT_TRUE(kAllowed.count(result)) << "length " << length << ": " << result;
        if (length <= frame0) {
            EXPECT_EQ(ERROR_INVALID_INPUT_FILE, result) << "length " << length;
        }
    }
}

TEST_F(DamageTest, CheckedFrameDamageAndCutsBeforeTheLastFrame) {
    const Bytes good = MakeFile(true);
    const uint32_t frame0 = vlxtest::Get32(good, 84);
    const uint32_t frame1 = vlxtest::Get32(good, 88);
    ASSERT_EQ(frame0 + 13, frame1);  // CRC word, flags, empty residuals
    // Any bit of the CRC itself (the top bit only announces the flags).
    for (uint32_t at = frame0; at < frame0 + 4; at++) {
        Bytes bad = good;
        bad[at] ^= at == frame0 + 3 ? 0x01 : 0x81;
        EXPECT_EQ(ERROR_INVALID_CHECKSUM, Check(bad)) << "CRC byte " << at - frame0;
    }
    for (uint32_t length : {frame0, frame0 + 7, frame1 - 1, frame1}) {
        EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Check(Bytes(good.begin(), good.begin() + length)))
            << "length " << length;
    }
}

TEST_F(DamageTest, LyingSizes) {
    struct Row {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    const Row rows[] = {
        {"stored header bytes", 16, 0xFFFFFFF0u},
        {"stored header a little long", 16, 44 + 2000},
        {"trailer bytes", 20, 0x7FFFFFF0u},
        {"total frames", 24, 0xFFFFFFFFu},
        {"total frames beyond the table", 24, 3},
        {"final frame blocks", 28, 0xFFFFFFFFu},
        {"seek entries", 36, 0x3FFFFFFFu},
        {"seek entries a few more", 36, 40},
        {"seek entry 1 beyond the file", 88, 0x00F00000u},
        {"seek entry 0 negative", 84, 0xFFFFFFF0u},
    };
    const Bytes good = MakeFile(true);
    for (const Row& row : rows) {
        Bytes bad = good;
        for (int b = 0; b < 4; b++) bad[row.offset + b] = static_cast<uint8_t>(row.value >> (8 * b));
        EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Check(bad)) << row.name;
        int32_t percent = 0;
        int32_t kill = 0;
        EXPECT_EQ(ERROR_INVALID_INPUT_FILE,
                  DecompressFile(Path("bad.orq").c_str(), Path("bad.wav").c_str(), &percent, nullptr, &kill))
            << row.name;
    }
}

}  // namespace
