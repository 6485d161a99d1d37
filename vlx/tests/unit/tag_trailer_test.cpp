// Tag edits on compressed files whose WAV trailer reads as a tag: saving and
// removing tags must leave a file that still restores its WAV byte for byte,
// and removing the last tag must bring back the file the compressor wrote.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operations/whole_file_operations.h"
#include "tag/file_tag.h"
#include "unit/container_test_files.h"

namespace {

using vlxtest::Bytes;

// A 128-byte ID3v1 block with "TAG" again at `again` (0: nowhere else).
Bytes Id3Trailer(size_t again) {
    Bytes block(128, 0);
    std::memcpy(block.data(), "TAG", 3);
    std::memcpy(block.data() + 3, "A Title", 7);
    if (again != 0) std::memcpy(block.data() + again, "TAG", 3);
    block[127] = 17;
    return block;
}

Bytes PlainTrailer() { return Bytes(200, 'p'); }

enum Edit { SAVE_TAG, SAVE_ID3, SAVE_NOTHING, REMOVE };

struct Step {
    Edit edit;
    int32_t result;
    const char* title;   // "Title" read back afterwards; null: no such field
    bool as_compressed;  // the file is again exactly as the compressor wrote it
};

struct Row {
    const char* name;
    Bytes trailer;
    std::vector<Step> steps;
};

class TagTrailerTest : public vlxtest::ScratchDir {
protected:
    int32_t percent_ = 0;
    int32_t kill_ = 0;

    void RunEdit(const std::string& path, Edit edit, int32_t expected, const std::string& label) {
        CFileTag tag(path.c_str(), true);
        if (edit == REMOVE) {
            EXPECT_EQ(expected, tag.RemoveTag(true)) << label;
            return;
        }
        while (tag.GetFieldCount() > 0) tag.SetField(tag.GetTagField(0)->GetFieldName(), "");
        if (edit != SAVE_NOTHING) {
            ASSERT_EQ(0, tag.SetField("Title", "x")) << label;
        }
        EXPECT_EQ(expected, tag.Save(edit == SAVE_ID3)) << label;
    }

    std::string TitleOf(const std::string& path) {
        CFileTag tag(path.c_str(), true);
        char buffer[64];
        int32_t size = sizeof(buffer);
        if (tag.GetFieldString("Title", buffer, &size) != 0) return "<none>";
        return std::string(buffer, static_cast<size_t>(size));
    }
};

TEST_F(TagTrailerTest, EditsKeepTheTrailerFindable) {
    // The 48-byte tag that Save writes for Title = "x" would put the
    // trailer's byte 48 at 128 bytes from the end.
    const Row rows[] = {
        {"tag over the empty tag, then removed",
         Id3Trailer(0),
         {{SAVE_TAG, 0, "x", false}, {REMOVE, 0, nullptr, true}, {REMOVE, 0, nullptr, true}}},
        {"ID3v1 over the empty tag, then removed",
         Id3Trailer(0),
         {{SAVE_ID3, 0, "x", false}, {REMOVE, 0, nullptr, true}}},
        {"tag replaced by a tag, then by nothing",
         Id3Trailer(0),
         {{SAVE_TAG, 0, "x", false}, {SAVE_ID3, 0, "x", false}, {SAVE_TAG, 0, "x", false},
          {SAVE_NOTHING, 0, nullptr, true}}},
        {"nothing to save or remove",
         Id3Trailer(0),
         {{SAVE_NOTHING, 0, nullptr, true}, {REMOVE, 0, nullptr, true}}},
        {"a tag that would read as ID3v1 is refused",
         Id3Trailer(48),
         {{SAVE_TAG, -1, nullptr, true}, {SAVE_ID3, 0, "x", false}, {SAVE_TAG, -1, "x", false},
          {REMOVE, 0, nullptr, true}}},
        {"plain trailer",
         PlainTrailer(),
         {{SAVE_TAG, 0, "x", false}, {SAVE_ID3, 0, "x", false}, {REMOVE, 0, nullptr, true}}},
    };
    for (const Row& row : rows) {
        vlxtest::WavLayout layout;
        layout.blocks = 3000;
        Bytes wav = vlxtest::MakeWav(layout);
        wav.insert(wav.end(), row.trailer.begin(), row.trailer.end());
        vlxtest::WriteFileBytes(Path("in.wav"), wav);
        const std::string orq = Path("in.orq");
        ASSERT_EQ(0, CompressFile(Path("in.wav").c_str(), orq.c_str(), 2000, &percent_, nullptr,
                                  &kill_))
            << row.name;
        const Bytes compressed = vlxtest::ReadFileBytes(orq);
        for (size_t i = 0; i < row.steps.size(); i++) {
            const Step& step = row.steps[i];
            const std::string label = std::string(row.name) + ", step " + std::to_string(i + 1);
            RunEdit(orq, step.edit, step.result, label);
            EXPECT_EQ(TitleOf(orq), step.title ? step.title : "<none>") << label;
            EXPECT_EQ(vlxtest::ReadFileBytes(orq) == compressed, step.as_compressed) << label;
            ASSERT_EQ(0, DecompressFile(orq.c_str(), Path("out.wav").c_str(), &percent_, nullptr,
                                        &kill_))
                << label;
            EXPECT_TRUE(vlxtest::ReadFileBytes(Path("out.wav")) == wav) << label;
        }
    }
}

}  // namespace
