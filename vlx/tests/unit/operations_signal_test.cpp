// A fatal signal in the middle of a whole-file operation, with the cleanup
// handlers the console installs: the process still dies of that signal, its
// temporary output is gone, and an existing output is as it was. The signal
// is raised from the progress callback, so it always arrives while the
// temporary file exists and the work is unfinished.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "io/temporary_file_cleanup.h"
#include "operations/whole_file_operations.h"
#include "unit/container_test_files.h"

namespace {

using vlxtest::Bytes;

std::string g_folder;
int g_signal = 0;
int32_t g_calls = 0;

bool FolderHoldsATemporaryFile() {
    bool found = false;
    DIR* folder = opendir(g_folder.c_str());
    if (folder == nullptr) return false;
    while (const dirent* entry = readdir(folder)) {
        if (std::string(entry->d_name).rfind(".out.x.", 0) == 0) found = true;
    }
    closedir(folder);
    return found;
}

// The second report comes after some output has been written. Without a
// temporary file to remove the case would prove nothing: exit with 3
// instead of dying of the signal.
void RaiseFromProgress(int32_t) {
    if (++g_calls != 2) return;
    if (!FolderHoldsATemporaryFile()) _exit(3);
    raise(g_signal);
}

class SignalTest : public vlxtest::ScratchDir {
protected:
    std::set<std::string> Entries() {
        std::set<std::string> names;
        DIR* folder = opendir(dir_.c_str());
        if (folder == nullptr) return names;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(folder);
        return names;
    }
    int32_t percent_ = 0;
    int32_t kill_ = 0;
};

TEST_F(SignalTest, TheTemporaryOutputGoesAndTheSignalStillEndsTheProcess) {
    vlxtest::WavLayout layout;
    layout.bits = 8;
    layout.channels = 1;
    layout.blocks = 294912 * 2 + 100000;
    vlxtest::WriteFileBytes(Path("in.wav"), vlxtest::MakeWav(layout));
    ASSERT_EQ(0, CompressFile(Path("in.wav").c_str(), Path("in.orq").c_str(), 1000, &percent_,
                              nullptr, &kill_));
    g_folder = dir_;
    const std::string kept_text = "an older output";
    const Bytes kept(kept_text.begin(), kept_text.end());

    struct Row {
        const char* what;
        std::function<int32_t(const std::string&)> run;
    };
    const Row operations[] = {
        {"compress", [this](const std::string& out) {
             return CompressFile(Path("in.wav").c_str(), out.c_str(), 1000, &percent_,
                                 RaiseFromProgress, &kill_);
         }},
        {"decompress", [this](const std::string& out) {
             return DecompressFile(Path("in.orq").c_str(), out.c_str(), &percent_,
                                   RaiseFromProgress, &kill_);
         }},
        {"convert", [this](const std::string& out) {
             return ConvertFile(Path("in.orq").c_str(), out.c_str(), 2000, &percent_,
                                RaiseFromProgress, &kill_);
         }},
    };
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const Row& operation : operations) {
        for (const int signal_number : signals) {
            for (const bool existing : {false, true}) {
                const std::string out = Path("out.x");
                std::remove(out.c_str());
                if (existing) vlxtest::WriteFileBytes(out, kept);
                g_signal = signal_number;
                g_calls = 0;
                EXPECT_EXIT(
                    {
                        InstallTemporaryFileCleanup();
                        operation.run(out);
                        _exit(4);
                    },
                    ::testing::KilledBySignal(signal_number), "")
                    << operation.what << ", signal " << signal_number << ", existing " << existing;
                std::set<std::string> expected = {"in.wav", "in.orq"};
                if (existing) expected.insert("out.x");
                EXPECT_EQ(expected, Entries()) << operation.what << ", signal " << signal_number;
                if (existing) {
                    EXPECT_TRUE(kept == vlxtest::ReadFileBytes(out))
                        << operation.what << ", signal " << signal_number;
                }
            }
        }
    }
}

// The handler removes exactly the names registered when the signal comes,
// and leaves a signal that the process was started with ignored alone.
TEST_F(SignalTest, TheHandlerRemovesWhatIsRegisteredAndKeepsIgnoredSignals) {
    const std::string name = Path("registered");
    vlxtest::WriteFileBytes(name, Bytes{1, 2, 3});
    const int32_t slot = RegisterTemporaryFile(name.c_str());
    ASSERT_GE(slot, 0);
    UnregisterTemporaryFile(slot);
    EXPECT_EXIT(
        {
            InstallTemporaryFileCleanup();
            raise(SIGTERM);
            _exit(4);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    struct stat status;
    EXPECT_EQ(0, stat(name.c_str(), &status)) << "an unregistered name stays";

    EXPECT_EXIT(
        {
            RegisterTemporaryFile(name.c_str());
            InstallTemporaryFileCleanup();
            raise(SIGTERM);
            _exit(4);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_NE(0, stat(name.c_str(), &status)) << "a registered name goes";

    // An ignored signal stays ignored: the process lives on.
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            InstallTemporaryFileCleanup();
            raise(SIGHUP);
            _exit(5);
        },
        ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(-1, RegisterTemporaryFile(std::string(5000, 'n').c_str()));
}

}  // namespace
