// Faults injected into the whole-file operations: the kill flag changed
// while they run (stop, pause then continue, pause then stop), inputs that
// cannot be read and outputs that cannot be written, and a WAV file cut at
// every byte. Each ends with the code its situation has; an interrupted
// operation leaves no output behind, and an existing output as it was.

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "container/corq_info.h"
#include "io/error_codes.h"
#include "operations/whole_file_operations.h"
#include "unit/container_test_files.h"

namespace {

using vlxtest::Bytes;

// The progress callback has no context; the flag it acts on lives here.
int32_t g_kill = 0;
int32_t g_calls = 0;
int32_t g_set_at_call = 1;  // which callback sets the flag
int32_t g_value = 0;        // what it stores there
int32_t g_calls_at_store = 0;  // callbacks made when the other thread stored

void SetFlagFromProgress(int32_t) {
    if (__atomic_add_fetch(&g_calls, 1, __ATOMIC_SEQ_CST) == g_set_at_call) __atomic_store_n(&g_kill, g_value, __ATOMIC_SEQ_CST);
}

// Another thread that, once the operation has paused, stores `value` into
// the flag a little later, as a caller resuming or ending the operation
// would. It gives up when the operation ends without pausing.
class LaterStore {
public:
    explicit LaterStore(int32_t value)
        : thread_([this, value] {
              while (__atomic_load_n(&g_kill, __ATOMIC_SEQ_CST) != KILL_FLAG_PAUSE) {
                  if (done_) return;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(120));
              g_calls_at_store = __atomic_load_n(&g_calls, __ATOMIC_SEQ_CST);
              __atomic_store_n(&g_kill, value, __ATOMIC_SEQ_CST);
          }) {}
    ~LaterStore() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class FaultTest : public vlxtest::ScratchDir {
protected:
    void SetUp() override {
        vlxtest::ScratchDir::SetUp();
        g_kill = 0;
        g_calls = 0;
        g_calls_at_store = 0;
    }

    // Two and a half frames of 8-bit mono: several progress reports while
    // staying quick to encode.
    Bytes WriteLongWav(const std::string& name) {
        vlxtest::WavLayout layout;
        layout.bits = 8;
        layout.channels = 1;
        layout.blocks = 294912 * 2 + 100000;
        layout.trailer = 5;
        const Bytes wav = vlxtest::MakeWav(layout);
        vlxtest::WriteFileBytes(Path(name), wav);
        return wav;
    }

    int32_t Compress(const std::string& in, const std::string& out, ProgressCallback callback) {
        return CompressFile(Path(in).c_str(), Path(out).c_str(), 1000, &percent_, callback,
                            &g_kill);
    }
    int32_t Decompress(const std::string& in, const std::string& out, ProgressCallback callback) {
        return DecompressFile(Path(in).c_str(), Path(out).c_str(), &percent_, callback, &g_kill);
    }
    int32_t Readable(const std::string& name) {
        int32_t error = 0;
        CORQInfo info(&error, Path(name).c_str());
        return error;
    }

    // The folder's entries, less `expected_extra`, which must all be there.
    std::set<std::string> Entries(const std::set<std::string>& expected_extra) {
        std::set<std::string> names;
        DIR* folder = opendir(dir_.c_str());
        if (folder == nullptr) return names;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(folder);
        for (const std::string& extra : expected_extra) {
            if (names.erase(extra) == 0) names.insert("missing " + extra);
        }
        return names;
    }

    int32_t percent_ = 0;
};

// A stopped operation leaves nothing behind: no new file, no temporary
// file, and an existing output exactly as it was.
TEST_F(FaultTest, StopFromTheProgressCallbackLeavesNoFile) {
    WriteLongWav("in.wav");
    ASSERT_EQ(0, Compress("in.wav", "whole.orq", nullptr));
    const std::string kept = "an older file that a stopped run must keep";
    const Bytes before(kept.begin(), kept.end());
    struct Row {
        const char* what;
        int32_t stop_at_call;
        bool existing;
        std::function<int32_t(const std::string&)> run;
    };
    const auto compress = [this](const std::string& out) {
        return Compress("in.wav", out, SetFlagFromProgress);
    };
    const auto decompress = [this](const std::string& out) {
        return Decompress("whole.orq", out, SetFlagFromProgress);
    };
    const auto convert = [this](const std::string& out) {
        return ConvertFile(Path("whole.orq").c_str(), Path(out).c_str(), 3000, &percent_,
                           SetFlagFromProgress, &g_kill);
    };
    const Row rows[] = {
        {"compress, new output", 1, false, compress},
        {"compress, existing output", 1, true, compress},
        {"decompress, new output", 2, false, decompress},
        {"decompress, existing output", 2, true, decompress},
        {"convert, new output", 2, false, convert},
        {"convert, existing output", 2, true, convert},
    };
    for (const Row& row : rows) {
        const std::string out = "out.x";
        std::remove(Path(out).c_str());
        if (row.existing) vlxtest::WriteFileBytes(Path(out), before);
        g_kill = 0;
        g_calls = 0;
        g_set_at_call = row.stop_at_call;
        g_value = 1;
        EXPECT_EQ(ERROR_USER_STOPPED_PROCESSING, row.run(out)) << row.what;
        EXPECT_EQ(row.stop_at_call, g_calls) << row.what;
        struct stat status;
        if (row.existing) {
            EXPECT_TRUE(before == vlxtest::ReadFileBytes(Path(out))) << row.what;
        } else {
            EXPECT_NE(0, stat(Path(out).c_str(), &status)) << row.what;
        }
        EXPECT_EQ(std::set<std::string>({"in.wav", "whole.orq"}),
                  Entries(row.existing ? std::set<std::string>{out} : std::set<std::string>{}))
            << row.what;
    }
    g_kill = 0;
    EXPECT_EQ(0, Readable("whole.orq"));
}

TEST_F(FaultTest, PauseThenContinueFinishesTheWork) {
    const Bytes wav = WriteLongWav("in.wav");
    g_set_at_call = 1;
    g_value = KILL_FLAG_PAUSE;
    {
        LaterStore resume(KILL_FLAG_CONTINUE);
        ASSERT_EQ(0, Compress("in.wav", "out.orq", SetFlagFromProgress));
    }
    EXPECT_EQ(1, g_calls_at_store) << "nothing happened during the pause";
    EXPECT_GT(g_calls, 1) << "the work went on after the pause";

    g_calls = 0;
    {
        LaterStore resume(KILL_FLAG_CONTINUE);
        ASSERT_EQ(0, Decompress("out.orq", "back.wav", SetFlagFromProgress));
    }
    EXPECT_EQ(1, g_calls_at_store);
    EXPECT_TRUE(wav == vlxtest::ReadFileBytes(Path("back.wav")));
}

TEST_F(FaultTest, PauseThenStopEndsWith4000) {
    WriteLongWav("in.wav");
    g_set_at_call = 1;
    g_value = KILL_FLAG_PAUSE;
    {
        LaterStore stop(1);
        EXPECT_EQ(ERROR_USER_STOPPED_PROCESSING, Compress("in.wav", "out.orq", SetFlagFromProgress));
    }
    EXPECT_EQ(1, g_calls);
    struct stat status;
    EXPECT_NE(0, stat(Path("out.orq").c_str(), &status)) << "a stopped run leaves no file";

    g_kill = 0;
    ASSERT_EQ(0, Compress("in.wav", "good.orq", nullptr));
    g_calls = 0;
    LaterStore stop(-5);
    EXPECT_EQ(ERROR_USER_STOPPED_PROCESSING, Decompress("good.orq", "back.wav", SetFlagFromProgress));
}

TEST_F(FaultTest, InputsThatCannotBeReadAndOutputsThatCannotBeWritten) {
    vlxtest::WavLayout layout;
    layout.blocks = 2000;
    vlxtest::WriteFileBytes(Path("in.wav"), vlxtest::MakeWav(layout));
    ASSERT_EQ(0, Compress("in.wav", "good.orq", nullptr));
    ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0700));
    ASSERT_EQ(0, symlink(Path("gone").c_str(), Path("dangling").c_str()));

    struct Row {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    const Row rows[] = {
        {"compress a directory", Compress("folder", "x.orq", nullptr), ERROR_INVALID_INPUT_FILE},
        {"compress a vanished name", Compress("dangling", "x.orq", nullptr),
         ERROR_INVALID_INPUT_FILE},
        {"decompress a directory", Decompress("folder", "x.wav", nullptr),
         ERROR_INVALID_INPUT_FILE},
        {"decompress a vanished name", Decompress("dangling", "x.wav", nullptr),
         ERROR_INVALID_INPUT_FILE},
        {"compress into a directory", Compress("in.wav", "folder", nullptr),
         ERROR_INVALID_OUTPUT_FILE},
        {"decompress into a directory", Decompress("good.orq", "folder", nullptr), ERROR_UNDEFINED},
        {"convert into a directory",
         ConvertFile(Path("good.orq").c_str(), Path("folder").c_str(), 3000, &percent_, nullptr,
                     &g_kill),
         ERROR_INVALID_OUTPUT_FILE},
        {"convert onto a full disk",
         ConvertFile(Path("good.orq").c_str(), "/dev/full", 3000, &percent_, nullptr, &g_kill),
         ERROR_IO_WRITE},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, row.got) << row.what;
    }
}

TEST_F(FaultTest, WavCutAtEveryByte) {
    vlxtest::WavLayout layout;
    layout.blocks = 40;
    layout.extra_chunks = true;
    layout.trailer = 3;
    size_t header_bytes = 0;
    const Bytes wav = vlxtest::MakeWav(layout, &header_bytes);
    const std::set<int32_t> refused = {ERROR_INVALID_INPUT_FILE, ERROR_IO_READ};
    for (size_t length = 0; length < wav.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "cut at " << length);
        const Bytes cut(wav.begin(), wav.begin() + static_cast<long>(length));
        vlxtest::WriteFileBytes(Path("cut.wav"), cut);
        std::remove(Path("cut.orq").c_str());
        const int32_t result = Compress("cut.wav", "cut.orq", nullptr);
        if (length < header_bytes + 40 * 4) {
            // Before the announced audio is complete nothing usable comes out.
            EXPECT_TRUE(refused.count(result)) << result;
            EXPECT_EQ(ERROR_INVALID_INPUT_FILE, Readable("cut.orq"));
        } else {
            // Cut inside the trailer: a shorter trailer, kept exactly.
            ASSERT_EQ(0, result);
            ASSERT_EQ(0, Decompress("cut.orq", "back.wav", nullptr));
            EXPECT_TRUE(cut == vlxtest::ReadFileBytes(Path("back.wav")));
        }
    }
}

}  // namespace
