// The file machinery that keeps user data safe: read-only opens, unnamed
// files, the same-file test, the copy of standard input, and an output
// that is either installed whole or not at all.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "io/error_codes.h"
#include "io/output_file.h"
#include "io/same_file.h"
#include "io/standard_input_spool.h"
#include "io/std_lib_file_io.h"
#include "unit/io_test_files.h"

namespace {

// Drives the file classes against real files in a fresh scratch folder and compares the folder's
// listing with the exact set of names expected, so a forgotten temporary file shows up as an extra
// entry. Checks that change the process itself, by giving up root or replacing standard input, run
// in a child and report through its exit code: 0 for success, otherwise a number naming the step
// that failed. TMPDIR is shared by the process, so the tests that redirect it put it back or unset
// it at the end.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs in a child that gives up root, so that the file's mode applies.
int ReadThroughReadOnlyOpen(const std::string& path) {
    // The group must change first: once setuid has given up root, the process may no longer change
    // its group. Without this step a run as root would ignore the file's mode, and the refusal
    // expected below would not come.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
    CStdLibFileIO writer;
    if (writer.Open(path.c_str()) != -1) return 11;  // the tag writer's open still refuses
    CStdLibFileIO file;
    if (file.OpenReadOnly(path.c_str()) != 0) return 12;
    char bytes[5];
    uint32_t got = 0;
    if (file.Read(bytes, 5, &got) != 0 || got != 5 || std::memcmp(bytes, "abcde", 5) != 0)
        return 13;
    uint32_t put = 0;
    if (file.Write("x", 1, &put) != ERROR_IO_WRITE) return 14;
    if (file.Truncate() != -1) return 15;
    return 0;
}

TEST(IoOutputFileDeathTest, AReadOnlyOpenReadsAFileTheUserMayNotWrite) {
    ScratchDir dir;
    const std::string path = dir.Write("ro.bin", TextBytes("abcde"));
    // The child may run as another user, who needs search permission on the folder to reach the
    // file at all.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The privilege drop stays in the child, and _exit ends it without running destructors, so the
    // child's copy of `dir` cleans nothing up.
    EXPECT_EXIT(_exit(ReadThroughReadOnlyOpen(path)), ::testing::ExitedWithCode(0), "");
}

TEST(IoOutputFile, AReadOnlyOpenRefusesWhatIsNoFile) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    const std::string names[] = {dir.File("folder"), dir.File("missing"), ""};
    for (const std::string& name : names) {
        CStdLibFileIO file;
        EXPECT_EQ(file.OpenReadOnly(name.c_str()), -1) << name;
        // A failed open must also leave the object without a file, not just return an error.
        EXPECT_EQ(file.Tell(), -1) << name;
    }
}

TEST(IoOutputFile, AnUnnamedFileReadsBackAndLeavesNoName) {
    ScratchDir dir;
    const char* old = std::getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", dir.Path().c_str(), 1);
    {
        CStdLibFileIO file;
        ASSERT_EQ(file.CreateUnnamed(), 0);
        // Checked while the file is still open: the data stays reachable through the descriptor,
        // although no directory entry leads to it.
        EXPECT_TRUE(Entries(dir.Path()).empty()) << "the name went at once";
        uint32_t count = 0;
        ASSERT_EQ(file.Write("spooled", 7, &count), 0);
        ASSERT_EQ(file.Seek(0, SEEK_FROM_START), 0);
        // One byte more than is read, so the zero after the seven letters ends the string.
        char back[8] = {};
        ASSERT_EQ(file.Read(back, 7, &count), 0);
        EXPECT_STREQ(back, "spooled");
        char name[CStdLibFileIO::NAME_BYTES];
        file.GetName(name);
        EXPECT_STREQ(name, "");
    }
    // A TMPDIR that does not exist falls back to /tmp.
    setenv("TMPDIR", (dir.Path() + "/missing").c_str(), 1);
    CStdLibFileIO fallback;
    EXPECT_EQ(fallback.CreateUnnamed(), 0);
    EXPECT_TRUE(Entries(dir.Path()).empty()) << "nothing made where TMPDIR points";
    if (old != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST(IoOutputFile, SameFileBySpellingAndLink) {
    ScratchDir dir;
    const std::string f = dir.Write("f", TextBytes("one"));
    // Same bytes as `f` but a separate file, so equal content must not count as being the same
    // file.
    dir.Write("g", TextBytes("one"));
    ASSERT_EQ(link(f.c_str(), dir.File("hard").c_str()), 0);
    ASSERT_EQ(symlink("f", dir.File("soft").c_str()), 0);
    ASSERT_EQ(symlink("gone", dir.File("dangling").c_str()), 0);
    struct Row {
        std::string input;
        std::string output;
        bool same;
    };
    const Row rows[] = {
        {f, f, true},
        {f, dir.Path() + "/./f", true},
        {f, dir.File("hard"), true},
        {f, dir.File("soft"), true},
        {dir.File("soft"), dir.File("hard"), true},
        {f, dir.File("g"), false},
        {f, dir.File("missing"), false},
        {f, dir.File("dangling"), false},
        {"-", "-", false},
        {"/dev/stdin", "/dev/stdout", false},
        {f, "-", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.same, IsSameExistingFile(row.input.c_str(), row.output.c_str()))
            << row.input << " / " << row.output;
    }
}

// In a child: standard input becomes a pipe holding `text`, is copied, and
// must then seek and read from its first byte.
int SpoolAPipe(const std::string& text) {
    int ends[2];
    if (pipe(ends) != 0) return 10;
    // Nothing reads the pipe yet, so `text` must fit in the pipe's buffer or this write would
    // block for good.
    if (write(ends[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 11;
    // The copy ends at end of file, which a pipe reports only once its last write end is closed;
    // left open, the spooling would wait forever.
    close(ends[1]);
    if (dup2(ends[0], STDIN_FILENO) != STDIN_FILENO) return 12;
    close(ends[0]);
    if (SpoolStandardInput() != 0) return 13;
    // Descriptor 0 itself must now be a regular file, since the open of "-" below relies on it.
    struct stat status;
    if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) return 14;
    CStdLibFileIO input;
    if (input.OpenReadOnly("-") != 0 || input.GetSize() != static_cast<int32_t>(text.size()))
        return 15;
    // The read below needs bytes 2 to 4, so the empty pipe is done once its size of 0 is
    // confirmed. For the long text those bytes are "com".
    if (text.size() < 5) return 0;
    std::string back(text.size(), '\0');
    uint32_t got = 0;
    if (input.Seek(2, SEEK_FROM_START) != 0 || input.Read(&back[0], 3, &got) != 0 || got != 3 ||
        back.compare(0, 3, text, 2, 3) != 0)
        return 16;
    return 0;
}

int SpoolAFolder(const std::string& folder) {
    // Opening a folder for reading succeeds, so the refusal has to come from the spooling itself.
    const int descriptor = open(folder.c_str(), O_RDONLY);
    if (descriptor < 0 || dup2(descriptor, STDIN_FILENO) != STDIN_FILENO) return 10;
    return SpoolStandardInput() == ERROR_INVALID_INPUT_FILE ? 0 : 11;
}

TEST(IoOutputFileDeathTest, StandardInputFromAPipeBecomesASeekableCopy) {
    ScratchDir dir;
    // Set before the children start, so they inherit it and a copy left there would show in the
    // last check.
    setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EXIT(_exit(SpoolAPipe("a compressed file, seekable at last")),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(SpoolAPipe("")), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(SpoolAFolder(dir.Path())), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(Entries(dir.Path()).empty()) << "no copy outlives its process";
    unsetenv("TMPDIR");
}

// An output is there whole after Commit, and not at all (or as it was)
// when the object goes without one.
TEST(IoOutputFile, InstalledWholeOrNotAtAll) {
    struct Row {
        const char* what;
        bool existing;
        bool commit;
    };
    const Row rows[] = {
        {"new, committed", false, true},
        {"new, abandoned", false, false},
        {"existing, committed", true, true},
        {"existing, abandoned", true, false},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        const std::string out = dir.File("out");
        if (row.existing) {
            dir.Write("out", TextBytes("old"));
            // An unusual mode, unlikely to come from plain file creation, so finding it after a
            // commit shows it was carried over from the old file.
            ASSERT_EQ(chmod(out.c_str(), 0604), 0);
        }
        {
            // The inner block ends the object's life before the results are checked; in the
            // abandoned rows its destructor alone has to clean up.
            COutputFile file;
            ASSERT_EQ(file.Create(out.c_str(), true), 0) << row.what;
            // A new output counts 1, the temporary file alone, because its own name must not
            // appear before Commit; an existing one counts 2.
            EXPECT_EQ(Entries(dir.Path()).size(), row.existing ? 2u : 1u)
                << row.what << ": the temporary file sits beside the output";
            uint32_t count = 0;
            ASSERT_EQ(file.GetIO()->Write("new data", 8, &count), 0);
            ASSERT_EQ(file.GetIO()->Seek(0, SEEK_FROM_START), 0) << "the output can seek";
            if (row.commit) {
                EXPECT_EQ(file.Commit(), 0) << row.what;
            }
        }
        const std::string expected = row.commit ? "new data" : row.existing ? "old" : "";
        const Bytes got = ReadWholeFile(out);
        EXPECT_EQ(std::string(got.begin(), got.end()), expected) << row.what;
        const bool present = row.commit || row.existing;
        // Tells a missing output from an empty one, which the content comparison cannot, and
        // catches a leftover temporary file.
        EXPECT_EQ(Entries(dir.Path()),
                  present ? std::set<std::string>{"out"} : std::set<std::string>{})
            << row.what;
        struct stat status;
        if (row.existing && stat(out.c_str(), &status) == 0) {
            // The mask drops the file type bits that st_mode also holds.
            EXPECT_EQ(status.st_mode & 07777, 0604u) << row.what << ": the mode is kept";
        }
    }
}

TEST(IoOutputFile, AFolderStaysAnOpenFailure) {
    ScratchDir dir;
    COutputFile file;
    EXPECT_EQ(file.Create(dir.Path().c_str(), false), -1);
    // The same object is used again after a failed Create. Missing parent folders must not be
    // made, as the empty listing below confirms.
    EXPECT_EQ(file.Create((dir.Path() + "/no/such/file").c_str(), false), -1);
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

}  // namespace
