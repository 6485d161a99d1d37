/*
 * Pins down the contract of CStdLibFileIO and the helpers ReadExactly, WriteExactly and
 * FileExists: return values, stream positions, stored names and behaviour without a stream. Most
 * tests write a small file with known bytes into a ScratchDir, work on it through the object and
 * compare positions or the bytes on disk. Counting makes a byte's value equal its offset, so one
 * byte read tells where the stream stood. Cases that drop root or replace a standard stream run in
 * child processes, whose exit code names the failed step.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "io/error_codes.h"
#include "io/file_utils.h"
#include "io/std_lib_file_io.h"
#include "unit/io_test_files.h"

namespace {

// The value wraps after 255, so it identifies the offset just within the first 256 bytes; the
// files here have at most 100.
Bytes Counting(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    return bytes;
}

// GetName fills a buffer supplied by the caller, which is given the full NAME_BYTES.
std::string StoredName(CStdLibFileIO* file) {
    std::vector<char> name(CStdLibFileIO::NAME_BYTES);
    file->GetName(name.data());
    return name.data();
}

TEST(IoStdLibFileIO, ShortReadAtEndIsNotAnErrorButReadExactlyIs) {
    ScratchDir dir;
    const std::string path = dir.Write("a.bin", Counting(100));
    CStdLibFileIO file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    // 40 bytes before the end of 100 is offset 60. Read then delivers the 40 that are left and
    // returns 0, and the first of them has the value 60.
    ASSERT_EQ(file.Seek(-40, SEEK_FROM_END), 0);
    unsigned char buffer[100];
    uint32_t got = 999;
    EXPECT_EQ(file.Read(buffer, 100, &got), 0);
    EXPECT_EQ(got, 40u);
    EXPECT_EQ(buffer[0], 60);
    ASSERT_EQ(file.Seek(60, SEEK_FROM_START), 0);
    // The same request through ReadExactly fails because 60 of the 100 bytes are missing; asking
    // for exactly the remaining 40 succeeds.
    EXPECT_EQ(ReadExactly(&file, buffer, 100), ERROR_IO_READ);
    ASSERT_EQ(file.Seek(60, SEEK_FROM_START), 0);
    EXPECT_EQ(ReadExactly(&file, buffer, 40), 0);
}

TEST(IoStdLibFileIO, GetSizeKeepsThePosition) {
    ScratchDir dir;
    const std::string path = dir.Write("a.bin", Counting(100));
    CStdLibFileIO file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    ASSERT_EQ(file.Seek(37, SEEK_FROM_START), 0);
    // Asking for the size must not move the stream: the byte read afterwards still has the value
    // 37.
    EXPECT_EQ(file.GetSize(), 100);
    EXPECT_EQ(file.Tell(), 37);
    unsigned char byte = 0;
    EXPECT_EQ(ReadExactly(&file, &byte, 1), 0);
    EXPECT_EQ(byte, 37);
}

TEST(IoStdLibFileIO, TruncateCutsAtTheStreamPosition) {
    ScratchDir dir;
    const std::string path = dir.Write("a.bin", Counting(100));
    CStdLibFileIO file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    const Bytes ten(10, 0xAB);
    // Writing ten bytes over the start leaves the position at 10, so Truncate drops the other 90.
    // The file is compared after Close, when the buffered bytes have reached it.
    ASSERT_EQ(WriteExactly(&file, ten.data(), 10), 0);
    EXPECT_EQ(file.Truncate(), 0);
    EXPECT_EQ(file.GetSize(), 10);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadWholeFile(path), ten);
}

TEST(IoStdLibFileIO, SwitchingBetweenReadAndWriteKeepsThePosition) {
    ScratchDir dir;
    const std::string path = dir.Write("a.txt", TextBytes("abcdefgh"));
    CStdLibFileIO file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    char buffer[3];
    // A C stream opened for update needs a positioning call between a read and a write. The test
    // makes none, so the object has to deal with the switch. Reading "abc" ends at 3, writing "XY"
    // over "de" ends at 5, and the next byte read is 'f', which leaves the position at 6.
    ASSERT_EQ(ReadExactly(&file, buffer, 3), 0);
    ASSERT_EQ(WriteExactly(&file, "XY", 2), 0);
    ASSERT_EQ(ReadExactly(&file, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 'f');
    EXPECT_EQ(file.Tell(), 6);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadWholeFile(path), TextBytes("abcXYfgh"));
}

TEST(IoStdLibFileIO, CreateEmptiesAnExistingFileAndDeleteRemovesIt) {
    ScratchDir dir;
    const std::string path = dir.Write("a.bin", Counting(50));
    CStdLibFileIO file;
    ASSERT_EQ(file.Create(path.c_str()), 0);
    EXPECT_EQ(file.GetSize(), 0);
    ASSERT_EQ(WriteExactly(&file, "hello", 5), 0);
    // A created file can be read back through the same object, not just written.
    ASSERT_EQ(file.Seek(0, SEEK_FROM_START), 0);
    char back[5];
    ASSERT_EQ(ReadExactly(&file, back, 5), 0);
    EXPECT_EQ(std::memcmp(back, "hello", 5), 0);
    EXPECT_EQ(StoredName(&file), path);
    EXPECT_EQ(file.Delete(), 0);
    EXPECT_FALSE(FileExists(path.c_str()));
    // Delete has already given up the stream, so there is nothing left to close.
    EXPECT_EQ(file.Close(), -1);
}

TEST(IoStdLibFileIO, FailedOpenKeepsTheOldNameAndHoldsNoStream) {
    ScratchDir dir;
    const std::string path = dir.Write("a.bin", Counting(5));
    CStdLibFileIO file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    // A failed Open has still closed the previous stream, so Tell gives -1, yet the stored name
    // remains that of the last file opened with success.
    EXPECT_EQ(file.Open(dir.File("missing").c_str()), -1);
    EXPECT_EQ(StoredName(&file), path);
    EXPECT_EQ(file.Tell(), -1);
    // NAME_BYTES characters leave no room for the terminating zero, so this is the shortest name
    // that is too long.
    const std::string too_long(CStdLibFileIO::NAME_BYTES, 'n');
    EXPECT_EQ(file.Create(too_long.c_str()), -1);
    EXPECT_EQ(StoredName(&file), path);
    EXPECT_EQ(file.Close(), -1);
}

// Runs in a child, which gives up root so that permissions apply.
int OpenReadOnlyFile(const std::string& path) {
    // setgid has to come before setuid, which takes away the right to change the group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        return 10;
    }
    // A plain read-only open comes first, to prove that the file can be reached and read. The
    // failure of Open below can then be put down to the missing write permission.
    FILE* readable = std::fopen(path.c_str(), "rb");
    if (readable == nullptr) {
        return 11;
    }
    std::fclose(readable);
    CStdLibFileIO file;
    return file.Open(path.c_str()) == -1 ? 0 : 12;
}

TEST(IoStdLibFileIODeathTest, OpenNeedsWritePermission) {
    ScratchDir dir;
    const std::string path = dir.Write("ro.bin", Counting(5));
    // The scratch folder starts with mode 0700, which would keep the child's other user out.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EXIT(_exit(OpenReadOnlyFile(path)), ::testing::ExitedWithCode(0), "");
}

TEST(IoStdLibFileIO, EveryOperationWithoutAStreamFails) {
    struct Case {
        const char* name;
        std::function<int32_t(CStdLibFileIO&)> call;
        int32_t expected;
    };
    // The counts start at 7 to show that Read and Write set them to 0 on failure; -99 marks a call
    // that left the count alone.
    const Case cases[] = {
        {"Read", [](CStdLibFileIO& f) { char b[4]; uint32_t n = 7; int32_t r = f.Read(b, 4, &n);
                                        return n == 0 ? r : -99; }, ERROR_IO_READ},
        {"Write", [](CStdLibFileIO& f) { uint32_t n = 7; int32_t r = f.Write("abcd", 4, &n);
                                         return n == 0 ? r : -99; }, ERROR_IO_WRITE},
        {"Seek", [](CStdLibFileIO& f) { return f.Seek(0, SEEK_FROM_START); }, -1},
        {"Tell", [](CStdLibFileIO& f) { return f.Tell(); }, -1},
        {"GetSize", [](CStdLibFileIO& f) { return f.GetSize(); }, -1},
        {"Truncate", [](CStdLibFileIO& f) { return f.Truncate(); }, -1},
        {"Delete", [](CStdLibFileIO& f) { return f.Delete(); }, -1},
        {"Close", [](CStdLibFileIO& f) { return f.Close(); }, -1},
    };
    for (const Case& c : cases) {
        CStdLibFileIO file;
        EXPECT_EQ(c.call(file), c.expected) << c.name;
    }
}

TEST(IoStdLibFileIO, SeekOutsideTheSigned32BitRangeFails) {
    ScratchDir dir;
    const std::string path = dir.Write("a.bin", Counting(100));
    CStdLibFileIO file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    ASSERT_EQ(file.Seek(10, SEEK_FROM_START), 0);
    // 10 + 0x7FFFFFF8 is 2147483650, three more than the largest signed 32-bit value. The seek is
    // refused and the position stays at 10.
    EXPECT_EQ(file.Seek(0x7FFFFFF8, SEEK_FROM_CURRENT), -1);
    EXPECT_EQ(file.Tell(), 10);
    // 10 - 11 would be -1, in front of the first byte.
    EXPECT_EQ(file.Seek(-11, SEEK_FROM_CURRENT), -1);
    EXPECT_EQ(file.Tell(), 10);
    // Past the end is allowed as long as the position fits: 100 + 1000 is 1100.
    EXPECT_EQ(file.Seek(1000, SEEK_FROM_END), 0);
    EXPECT_EQ(file.Tell(), 1100);
}

TEST(IoStdLibFileIO, WriteReportsADeviceThatIsFull) {
    CStdLibFileIO file;
    if (file.Create("/dev/full") != 0) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    // Writes to /dev/full fail for lack of space. One MiB is far more than a stream usually
    // buffers, so the error shows up in Write and not later, at a flush.
    const Bytes big(1 << 20, 1);
    uint32_t written = 0;
    EXPECT_EQ(file.Write(big.data(), static_cast<uint32_t>(big.size()), &written),
              ERROR_IO_WRITE);
    EXPECT_LT(written, big.size());
    EXPECT_EQ(WriteExactly(&file, big.data(), static_cast<uint32_t>(big.size())), ERROR_IO_WRITE);
}

TEST(IoFileUtils, FileExistsOnlyForRegularFilesAndStandardInput) {
    ScratchDir dir;
    const std::string path = dir.Write("a.bin", Counting(1));
    const std::string dir_path = dir.Path();
    const std::string missing = dir.File("missing");
    const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {path.c_str(), true}, {dir_path.c_str(), false}, {missing.c_str(), false},
        {"/dev/null", false}, {"-", true},               {"/dev/stdin", true},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.name), c.expected) << c.name;
    }
}

// The standard-stream cases run in a child process, because the object
// closes the standard stream it used.
int PipeOnStandardInput() {
    int fds[2];
    if (pipe(fds) != 0 || write(fds[1], "pipe data", 9) != 9) {
        return 10;
    }
    // With the write end closed the reader sees the end after nine bytes instead of waiting for
    // more.
    close(fds[1]);
    if (dup2(fds[0], 0) < 0) {
        return 11;
    }
    close(fds[0]);
    if (!FileExists("-")) {
        return 12;
    }
    CStdLibFileIO file;
    if (file.Open("-") != 0) {
        return 13;
    }
    // A pipe has no size and no position, so both calls must fail without spoiling the read that
    // follows.
    if (file.GetSize() != -1) {
        return 14;
    }
    if (file.Seek(0, SEEK_FROM_START) != -1) {
        return 15;
    }
    char buffer[32];
    uint32_t got = 0;
    if (file.Read(buffer, sizeof(buffer), &got) != 0 || got != 9 ||
        std::memcmp(buffer, "pipe data", 9) != 0) {
        return 16;
    }
    // FileExists("-") goes by the name: it stays true although standard input has just been
    // closed.
    if (file.Close() != 0 || FileExists("-") != true) {
        return 17;
    }
    return 0;
}

int CreateDashWritesAndClosesStandardOutput() {
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[1], 1) < 0) {
        return 10;
    }
    // Descriptor 1 is now the one remaining write end. If this copy stayed open, the read loop
    // below would not see the end and would hang.
    close(fds[1]);
    CStdLibFileIO file;
    if (file.Create("-") != 0 || WriteExactly(&file, "out", 3) != 0) {
        return 11;
    }
    if (file.Close() != 0) {
        return 12;
    }
    // With standard output closed, the pipe's last writer is gone: the reader
    // sees the bytes and then the end.
    char buffer[8];
    ssize_t total = 0;
    ssize_t got = 0;
    // The loop ends on 0 at the end of the pipe and on -1 for an error, which is why got is
    // checked again below.
    while ((got = read(fds[0], buffer + total, sizeof(buffer) - total)) > 0) {
        total += got;
    }
    return (got == 0 && total == 3 && std::memcmp(buffer, "out", 3) == 0) ? 0 : 13;
}

TEST(IoStdLibFileIODeathTest, StandardInputAsAPipe) {
    EXPECT_EXIT(_exit(PipeOnStandardInput()), ::testing::ExitedWithCode(0), "");
}

TEST(IoStdLibFileIODeathTest, CreateDashUsesStandardOutput) {
    EXPECT_EXIT(_exit(CreateDashWritesAndClosesStandardOutput()), ::testing::ExitedWithCode(0),
                "");
}

}  // namespace
