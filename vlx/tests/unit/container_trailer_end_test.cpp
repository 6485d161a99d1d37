// How the file creator ends a compressed file: after the WAV trailer comes
// the empty 128-byte tag exactly when the bytes that would end the file read
// as a tag, frames included when the trailer is short. The reader must then
// find the trailer and the end of the last frame where they were written.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/corq_file_creator.h"
#include "container/corq_info.h"
#include "container/info_ids.h"
#include "io/error_codes.h"
#include "support/memory_io.h"
#include "unit/container_test_files.h"
#include "wav/wave_format.h"

namespace {

using vlxtest::Bytes;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Filler(size_t count, uint8_t seed) {
    Bytes out(count);
    for (size_t i = 0; i < count; i++) out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

Bytes Footer(int32_t version, int32_t size, int32_t items) {
    Bytes out = Text("ORQTAGEX");
    vlxtest::Put32(out, static_cast<uint32_t>(version));
    vlxtest::Put32(out, static_cast<uint32_t>(size));
    vlxtest::Put32(out, static_cast<uint32_t>(items));
    out.resize(out.size() + 12, 0);
    return out;
}

// 128 bytes beginning "TAG".
Bytes Id3Block(uint8_t seed) { return Join({Text("TAG"), Filler(125, seed)}); }

Bytes Terminator() { return Join({Bytes(96, 0), Footer(1000, 128, 0)}); }

class TrailerEndTest : public vlxtest::ScratchDir {};

TEST_F(TrailerEndTest, TheEmptyTagFollowsExactlyWhatReadsAsATag) {
    struct Row {
        const char* name;
        Bytes frames;       // stand-in for the encoded frames
        Bytes trailer;      // the WAV trailer
        Bytes copied_tag;   // a source's tag, appended by a conversion
        bool terminator;
    };
    const Row rows[] = {
        {"plain trailer", Filler(300, 1), Filler(200, 2), {}, false},
        {"no trailer", Filler(300, 1), {}, {}, false},
        {"ID3v1 trailer", Filler(300, 1), Join({Filler(10, 3), Id3Block(4)}), {}, true},
        {"footer trailer", Filler(300, 1), Join({Filler(40, 3), Footer(1000, 72, 1)}), {}, true},
        {"footer with a negative size", Filler(300, 1), Join({Filler(40, 3), Footer(5, -8, 0)}),
         {}, true},
        {"footer with a negative item count", Filler(300, 1),
         Join({Filler(40, 3), Footer(1000, 64, -1)}), {}, true},
        {"footer of version 1001", Filler(300, 1), Join({Filler(40, 3), Footer(1001, 72, 1)}), {},
         false},
        {"footer of 65537 items", Filler(300, 1), Join({Filler(40, 3), Footer(1000, 72, 65537)}),
         {}, false},
        {"footer of 16 MiB + 1", Filler(300, 1),
         Join({Filler(40, 3), Footer(1000, 0x1000001, 1)}), {}, false},
        // "TAG" 128 bytes from the end lies in the frames.
        {"short trailer after frames ending in TAG", Join({Filler(100, 1), Text("TAG"),
                                                          Filler(75, 5)}),
         Filler(50, 6), {}, true},
        {"no trailer after frames ending in TAG", Join({Filler(100, 1), Id3Block(5)}), {}, {},
         true},
        {"no trailer after frames ending in a footer", Join({Filler(100, 1), Footer(1000, 40, 0)}),
         {}, {}, true},
        {"frames with TAG too far from the end", Join({Filler(100, 1), Id3Block(5)}),
         Filler(1, 6), {}, false},
        {"copied ID3v1 tag", Filler(300, 1), Filler(200, 2), Id3Block(8), false},
        {"copied tag after an ID3v1 trailer", Filler(300, 1), Id3Block(4), Terminator(), false},
    };
    WaveFormat format{};
    FillWaveFormat(&format, 44100, 16, 2);
    for (const Row& row : rows) {
        CMemoryIO out;
        CORQFileCreator creator;
        ASSERT_EQ(0, creator.Start(&out, &format, 4, 1000, nullptr, 0)) << row.name;
        const size_t start = out.Data().size();
        uint32_t written = 0;
        ASSERT_EQ(0, out.Write(row.frames.data(), static_cast<uint32_t>(row.frames.size()),
                               &written))
            << row.name;
        const Bytes tail = Join({row.trailer, row.copied_tag});
        ASSERT_EQ(0, creator.FinalizeFile(&out, 1, 1, tail.empty() ? nullptr : tail.data(),
                                          static_cast<int32_t>(tail.size()),
                                          static_cast<int32_t>(row.trailer.size()), 0))
            << row.name;

        const Bytes expected =
            Join({row.frames, tail, row.terminator ? Terminator() : Bytes()});
        const Bytes& file = out.Data();
        EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end()), expected)
            << row.name;

        // Read back, the trailer and the frame end are where they were put.
        // The frames were not encoded, so their seek entry is filled in here.
        Bytes readable = file;
        for (int i = 0; i < 4; i++) readable[40 + i] = static_cast<uint8_t>(start >> (8 * i));
        vlxtest::WriteFileBytes(Path("t.orq"), readable);
        int32_t error = -5;
        CORQInfo info(&error, Path("t.orq").c_str());
        EXPECT_EQ(0, error) << row.name;
        Bytes trailer(row.trailer.size() + 1, 0xEE);
        EXPECT_EQ(0, info.GetInfo(INFO_WAV_TRAILER_DATA, reinterpret_cast<InfoValue>(trailer.data()),
                                  static_cast<InfoValue>(trailer.size())))
            << row.name;
        trailer.pop_back();
        EXPECT_EQ(row.trailer, trailer) << row.name;
        EXPECT_EQ(static_cast<InfoValue>(row.frames.size()),
                  info.GetInfo(INFO_FRAME_BYTES, 0))
            << row.name;
    }
}

// Deciding needs the file's end read back; an output that fails there is a
// read error, as when the header cannot be read back.
TEST_F(TrailerEndTest, AnEndThatCannotBeReadBackIsAReadError) {
    WaveFormat format{};
    FillWaveFormat(&format, 44100, 16, 2);
    CMemoryIO out;
    CORQFileCreator creator;
    ASSERT_EQ(0, creator.Start(&out, &format, 4, 1000, nullptr, 0));
    const Bytes trailer = Id3Block(1);
    // The header is read back first; the read after it fails.
    out.FailReadsAfter(1);
    EXPECT_EQ(ERROR_IO_READ,
              creator.FinalizeFile(&out, 1, 1, trailer.data(), 128, 128, 0));
    EXPECT_EQ(0u, vlxtest::Get32(out.Data(), 24));
}

}  // namespace
