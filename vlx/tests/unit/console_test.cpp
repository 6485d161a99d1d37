// The vlx program as a user meets it: arguments, texts on each stream,
// exit statuses, with standard output a file, a pipe or a terminal.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/console_app.h"
#include "io/error_text.h"
#include "unit/container_test_files.h"

namespace {

using vlxtest::Bytes;

// What one run of the program left behind. The status stays -1 unless the child exits by itself,
// and no test expects -1, so a crash cannot pass for an expected result.
struct VlxRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Collects everything from a pipe or from the master side of a terminal until the writing side is
// closed. It blocks until then, so the caller must first close its own copy of a pipe's write end.
std::string ReadAllFrom(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // A read may return any part of the output, so the pieces are joined by their byte
            // counts; zero bytes in binary output survive.
            text.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            // A signal that interrupts the read is not the end of the output.
            continue;
        } else {
            break;  // end of file, or EIO once the terminal's other side closed
        }
    }
    return text;
}

// Starts the real binary inside the scratch directory, so the tests can name their files with
// short relative paths and compare messages that contain those paths.
class ConsoleTest : public vlxtest::ScratchDir {
protected:
    // Runs the program with `args`; standard output goes to a terminal when
    // `terminal` is set, else to a pipe. Standard input is /dev/null.
    VlxRun Vlx(const std::vector<std::string>& args, bool terminal = false) {
        int out_pipe[2];
        int err_pipe[2];
        // Standard error is a pipe in both modes. The terminal tests can therefore read the banner
        // and the progress apart from what goes to the terminal.
        EXPECT_EQ(0, pipe(err_pipe));
        int master = -1;
        std::string slave_name;
        if (terminal) {
            // O_NOCTTY keeps the test process from taking this terminal as its controlling one.
            master = posix_openpt(O_RDWR | O_NOCTTY);
            EXPECT_GE(master, 0);
            EXPECT_EQ(0, grantpt(master));
            EXPECT_EQ(0, unlockpt(master));
            // The slave can be opened only after grantpt and unlockpt. ptsname returns a buffer
            // that a later call may overwrite, hence the copy.
            slave_name = ptsname(master);
        } else {
            EXPECT_EQ(0, pipe(out_pipe));
        }
        const pid_t child = fork();
        if (child == 0) {
            // The slave is opened in the child alone. If the parent held it open too, reading the
            // master would not end when the child exits.
            const int out = terminal ? open(slave_name.c_str(), O_RDWR) : out_pipe[1];
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err_pipe[1], 2);
            std::vector<char*> argv;
            std::string program = VLX_BINARY;
            argv.push_back(&program[0]);
            // execv wants writable char pointers, while args is const. The copies own the
            // characters and must not be resized once argv points into them.
            std::vector<std::string> copies = args;
            for (std::string& a : copies) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            // The working directory changes before execv, so a relative VLX_BINARY would be looked
            // up in the scratch directory. 126 and 127 match no status the tests expect, and _exit
            // skips the exit handlers and buffered output inherited from the test process.
            if (chdir(dir_.c_str()) != 0) _exit(126);
            execv(VLX_BINARY, argv.data());
            _exit(127);
        }
        // As long as the parent keeps this write end open, ReadAllFrom never sees the end of
        // standard error.
        close(err_pipe[1]);
        VlxRun run;
        std::thread stdout_reader;
        if (terminal) {
            // Both streams are drained at the same time. Read one after the other, a child blocked
            // on the full second stream would never close the first, and both processes would wait
            // forever.
            stdout_reader = std::thread([&] { run.out = ReadAllFrom(master); });
        } else {
            close(out_pipe[1]);
            stdout_reader = std::thread([&] { run.out = ReadAllFrom(out_pipe[0]); });
        }
        // Standard error is read to its end before waitpid; waiting first could hang on a child
        // blocked on a full pipe.
        run.err = ReadAllFrom(err_pipe[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // The terminal reports the end only once the child is gone.
        stdout_reader.join();
        close(err_pipe[0]);
        close(terminal ? master : out_pipe[0]);
        // A child ended by a signal has no exit status and is reported as -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Writes in.wav and lets the program itself make in.orq from it at level 2000, the level that
    // the "skipped" rows ask for again. A failed ASSERT here returns only from this helper; the
    // calling test still goes on.
    void MakeInputs() {
        vlxtest::WavLayout layout;
        layout.blocks = 3000;
        layout.trailer = 2;
        wav_ = vlxtest::MakeWav(layout);
        vlxtest::WriteFileBytes(Path("in.wav"), wav_);
        ASSERT_EQ(0, Vlx({"in.wav", "in.orq", "-c2000"}).status);
    }

    Bytes wav_;
};

// Captures the usage text through the linked PrintUsage, so the tests need no full copy of it. The
// stream must be closed before text and size are read, and the buffer belongs to the caller, hence
// the free.
std::string Usage() {
    char* text = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    PrintUsage(memory);
    std::fclose(memory);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST_F(ConsoleTest, UsageAndArgumentErrors) {
    vlxtest::WriteFileBytes(Path("in.wav"), vlxtest::MakeWav(vlxtest::WavLayout()));
    ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0755));
    const std::string usage = Usage();
    // The expected text comes from the program's own code, so its opening is also pinned literally
    // here.
    ASSERT_EQ(0u, usage.find("usage:\n    vlx [Input_File] [Output_File] [Mode]\n\nModes:\n"));
    struct Row {
        std::vector<std::string> args;
        std::string out, err;
    };
    const std::string not_found = "Input File Not Found...\n\nvlx: missing.wav: No such file or directory\n";
    const std::string folder = "Input File Not Found...\n\nvlx: folder: Is a directory\n";
    // With fewer than two arguments the usage goes to standard output, from two on to standard
    // error. A missing input is reported only when the rest of the command line is valid. All rows
    // end with 255, which is -1 cut to eight bits.
    const Row rows[] = {
        {{}, usage, ""},
        {{"in.wav"}, usage, ""},
        {{"missing.wav"}, usage, ""},
        {{"missing.wav", "out.orq", "-c2000"}, "", not_found},
        {{"folder", "out.orq", "-c2000"}, "", folder},
        {{"in.wav", "out.orq"}, "", usage},
        {{"in.wav", "out.orq", "-c1500"}, "", usage},
        {{"in.wav", "out.orq", "-c0"}, "", usage},
        {{"in.wav", "out.orq", "-c7000"}, "", usage},
        {{"in.wav", "out.orq", "-c"}, "", usage},
        {{"in.wav", "out.orq", "-n999"}, "", usage},
        {{"in.wav", "out.orq", "c2000"}, "", usage},
        {{"in.wav", "out.orq", "-x"}, "", usage},
        {{"in.wav", "out.orq", "-"}, "", usage},
        {{"in.wav", "out.orq", "-c2000", "-jx"}, "", usage},
        {{"in.wav", "out.orq", "-c2000", "-j1025"}, "", usage},
        {{"in.wav", "out.orq", "-c2000", "-j"}, "", usage},
        {{"in.wav", "-v", "-j-2"}, "", usage},
        {{"in.wav", "-j2"}, "", usage},
        {{"missing.wav", "out.orq", "-c2000", "-j2"}, "", not_found},
        {{"in.wav", "out.orq", "-j2", "-c2000"}, "", usage},
        // Nothing but the thread count may follow the mode.
        {{"in.wav", "out.orq", "-c2000", "-k"}, "", usage},
        {{"in.wav", "out.orq", "-c2000", "-j4", "x"}, "", usage},
        {{"in.wav", "out.orq", "-c2000", "x", "-j4"}, "", usage},
        {{"in.wav", "out.orq", "-d", "-j1", "-j2"}, "", usage},
        {{"in.wav", "-v", "extra"}, "", usage},
        {{"in.wav", "-v", "extra", "-j2"}, "", usage},
        {{"in.wav", "out.wav", "-v", "extra"}, "", usage},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const std::string& a : row.args) name += a + " ";
        const VlxRun run = Vlx(row.args);
        EXPECT_EQ(255, run.status) << name;
        EXPECT_EQ(row.out, run.out) << name;
        EXPECT_EQ(row.err, run.err) << name;
    }
    // The rows share one directory, so this single check covers every refused command that names
    // out.orq.
    EXPECT_FALSE(vlxtest::FileIsThere(Path("out.orq")));
}

TEST_F(ConsoleTest, QuietWithoutATerminal) {
    MakeInputs();
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // An exit status keeps only the low eight bits of the error code: 4001 gives 161, 1002 gives
    // 234 and 1003 gives 235. The rows run in order on the same files, so in.orq must survive the
    // row that names it as its own output.
    const Row rows[] = {
        {{"in.wav", "six.orq", "-c6000"}, 0, ""},
        {{"in.wav", "up.orq", "-C1000"}, 0, ""},
        {{"in.orq", "-v"}, 0, ""},
        {{"in.orq", "-V"}, 0, ""},
        {{"in.orq", "ignored.wav", "-v"}, 0, ""},
        {{"in.orq", "back.wav", "-D"}, 0, ""},
        {{"in.orq", "level3.orq", "-n3000"}, 0, ""},
        {{"in.orq", "same.orq", "-n2000"}, 4001 & 0xFF, "\nError: 4001: skipped...\n\n"},
        {{"in.wav", "-v"}, 1002 & 0xFF, "\nError: 1002: invalid input file\n\n"},
        {{"in.wav", "x.orq", "-d"}, 1002 & 0xFF, "\nError: 1002: invalid input file\n\n"},
        // File errors name the file and the system's reason on a second line.
        {{"in.orq", "no/dir/x.wav", "-d"}, 255,
         "\nError: -1: undefined\n\nvlx: no/dir/x.wav: No such file or directory\n"},
        {{"in.wav", "no/dir/x.orq", "-c2000"}, 1003 & 0xFF,
         "\nError: 1003: invalid output file\n\nvlx: no/dir/x.orq: No such file or directory\n"},
        {{"in.orq", "no/dir/x.orq", "-n3000"}, 1003 & 0xFF,
         "\nError: 1003: invalid output file\n\nvlx: no/dir/x.orq: No such file or directory\n"},
        {{"in.orq", "in.wav/x.orq", "-n3000"}, 1003 & 0xFF,
         "\nError: 1003: invalid output file\n\nvlx: in.wav/x.orq: Not a directory\n"},
        {{"in.orq", "in.orq", "-d"}, 1003 & 0xFF,
         "\nError: 1003: invalid output file\n\nvlx: in.orq: the output is the input\n"},
        // A refused WAV names its reason on the line after the error.
        {{"in.orq", "x.orq", "-c2000"}, 1002 & 0xFF,
         "\nError: 1002: invalid input file\n\nnot a WAV file (no RIFF/WAVE header)\n"},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const std::string& a : row.args) name += a + " ";
        const VlxRun run = Vlx(row.args);
        EXPECT_EQ(row.status, run.status) << name;
        EXPECT_EQ("", run.out) << name;
        EXPECT_EQ(row.err, run.err) << name;
    }
    // The 16-bit value at offset 6 of the output holds the compression level.
    EXPECT_EQ(6000u, vlxtest::Get16(vlxtest::ReadFileBytes(Path("six.orq")), 6));
    EXPECT_TRUE(wav_ == vlxtest::ReadFileBytes(Path("back.wav")));
    EXPECT_FALSE(vlxtest::FileIsThere(Path("ignored.wav")));
    EXPECT_FALSE(vlxtest::FileIsThere(Path("same.orq")));
}

// Standard output must hold exactly the bytes of the WAV, so a single message mixed into it would
// fail the comparison.
TEST_F(ConsoleTest, DecompressToStandardOutput) {
    MakeInputs();
    const VlxRun run = Vlx({"in.orq", "-", "-d"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("", run.err);
    EXPECT_TRUE(Bytes(run.out.begin(), run.out.end()) == wav_);
}

TEST_F(ConsoleTest, TerminalShowsBannerProgressAndSuccess) {
    MakeInputs();
    struct Row {
        std::vector<std::string> args;
        std::string announcement;
    };
    const Row rows[] = {
        {{"in.wav", "b.orq", "-c6000"}, "Compressing (braindead) ...\n"},
        {{"in.wav", "f.orq", "-c1000"}, "Compressing (fast) ...\n"},
        {{"in.orq", "out.wav", "-d"}, "Decompressing ...\n"},
        {{"in.orq", "-v"}, "Verifying ...\n"},
        {{"in.orq", "c.orq", "-n4000"}, "Converting ...\n"},
    };
    const std::string banner_start = "--- vlx lossless audio compressor";
    const std::string success = "\rSuccess.                             (\n";
    for (const Row& row : rows) {
        const std::string name = row.args.back();
        const VlxRun run = Vlx(row.args, true);
        EXPECT_EQ(0, run.status) << name;
        EXPECT_EQ(0u, run.err.find(banner_start)) << name;
        // The announcement has to start right after the banner's first line break, with nothing in
        // between.
        const size_t banner_end = run.err.find('\n') + 1;
        EXPECT_EQ(banner_end, run.err.find(row.announcement)) << name;
        EXPECT_NE(std::string::npos, run.err.find("Progress:")) << name;
        // Without this check a shorter text would make the subtraction below wrap around, and
        // substr would throw.
        ASSERT_GE(run.err.size(), success.size());
        EXPECT_EQ(success, run.err.substr(run.err.size() - success.size())) << name;
    }
    // A failure keeps the banner and shows only the error line after it.
    const VlxRun failed = Vlx({"in.orq", "same.orq", "-n2000"}, true);
    EXPECT_EQ(4001 & 0xFF, failed.status);
    EXPECT_NE(std::string::npos, failed.err.find("Converting ...\n\nError: 4001: skipped...\n\n"));
    // With fewer than two arguments the usage goes to the terminal itself.
    const VlxRun usage = Vlx({}, true);
    // Only a part is searched for, because a terminal may turn each line break into a carriage
    // return and a line break.
    EXPECT_NE(std::string::npos, usage.out.find("usage:"));
    EXPECT_EQ(0u, usage.err.find(banner_start));
}

TEST(ConsoleText, ThreadOption) {
    struct Row {
        const char* option;
        int32_t threads;
    };
    // Only plain digits up to 1024 count, with leading zeros allowed; a sign, a space or trailing
    // text gives -1. Zero is a valid value, distinct from that -1.
    const Row rows[] = {
        {"-j0", 0},    {"-j1", 1},       {"-j8", 8},     {"-J16", 16},   {"-j1024", 1024},
        {"-j0008", 8}, {"-j1025", -1},   {"-j", -1},     {"-jx", -1},    {"-j-1", -1},
        {"-j+2", -1},  {"-j 2", -1},     {"-j2x", -1},   {"-j00001", 1}, {"-c2000", -1},
        {"j8", -1},    {"-j99999", -1}, {"-j1234567890", -1},
    };
    for (const Row& row : rows) EXPECT_EQ(row.threads, ParseThreads(row.option)) << row.option;
    EXPECT_EQ(-1, ParseThreads(nullptr));
    EXPECT_NE(std::string::npos, Usage().find("-jN"));
}

TEST(ConsoleText, LevelsAndProgressLine) {
    struct Row {
        const char* mode;
        int32_t level;
        const char* name;
    };
    // Level parsing is looser than thread parsing: a leading space, a plus sign and trailing text
    // pass. 4294969296 is 2^32 + 2000, so a value cut to 32 bits would look like level 2000.
    const Row rows[] = {
        {"-c1000", 1000, "fast"},      {"-c2000", 2000, "normal"},  {"-n3000", 3000, "high"},
        {"-c4000", 4000, "extra high"}, {"-c5000", 5000, "insane"}, {"-c6000", 6000, "braindead"},
        {"-c 2000", 2000, "normal"},   {"-c+3000x", 3000, "high"},  {"-c1500", -1, nullptr},
        {"-c0", -1, nullptr},          {"-c7000", -1, nullptr},     {"-c-1000", -1, nullptr},
        {"-c", -1, nullptr},           {"-cabc", -1, nullptr},
        // Past 32 and 64 bits: neither may wrap onto 2000.
        {"-c4294969296", -1, nullptr}, {"-c18446744073709553616", -1, nullptr},
        {"-c-4294965296", -1, nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.level, ParseLevel(row.mode)) << row.mode;
        // Refused modes pass -1 on, which checks that an unknown level has no name.
        const char* name = GetLevelName(row.level);
        if (row.name) {
            EXPECT_STREQ(row.name, name) << row.mode;
        } else {
            EXPECT_EQ(nullptr, name) << row.mode;
        }
    }
    char line[160];
    // Progress counts in thousandths of a percent. At 50000 after 10 seconds the total is 10 *
    // 100000 / 50000 = 20 seconds, which leaves 10.
    FormatProgressLine(line, sizeof line, 50000, 10.0);
    EXPECT_STREQ("Progress: 50.0% ( 10.0 sec remaining,  20.0 sec total) \r", line);
    FormatProgressLine(line, sizeof line, 100000, 3.0);
    EXPECT_STREQ("Progress:100.0% (  0.0 sec remaining,   3.0 sec total) \r", line);
}

TEST(ConsoleText, ErrorTable) {
    EXPECT_EQ(24, ERROR_TEXT_TABLE_SIZE);
    struct Row {
        int32_t code;
        const char* text;
    };
    // Texts are compared letter for letter. -1 has an entry of its own, while 0, 1 and 1015 fall
    // back to the unknown text.
    const Row rows[] = {
        {1000, "I/O read error"},
        {1004, "input file file too large"},
        {1009, "invalid checksum"},
        {1014, "unsuported file version"},
        {3001, "loading VLXinfo.dll"},
        {4001, "skipped..."},
        {6000, "ORQ compress too much data"},
        {-1, "undefined"},
        {0, "Unknown error code"},
        {1, "Unknown error code"},
        {1015, "Unknown error code"},
    };
    for (const Row& row : rows) EXPECT_STREQ(row.text, GetErrorText(row.code)) << row.code;
    // Each entry must be found by its own code, and no two entries may share one, since a lookup
    // by code could then return only one of their texts.
    for (int32_t i = 0; i < ERROR_TEXT_TABLE_SIZE; i++) {
        EXPECT_STREQ(ERROR_TEXT_TABLE[i].text, GetErrorText(ERROR_TEXT_TABLE[i].code));
        for (int32_t j = 0; j < i; j++) EXPECT_NE(ERROR_TEXT_TABLE[i].code, ERROR_TEXT_TABLE[j].code);
    }
}

}  // namespace
