/*
 * Checks the qelp command line at two levels. The first two tests call parse_arguments in this
 * process and compare the settings it fills, while the later ones start the real program through
 * run_qelp and compare exit status, output and messages byte for byte. The in-process tests share
 * one settings object, which parse returns to its defaults before reading arguments. The others
 * share the scratch folder, where run_qelp reuses the same capture files, so runs within a process
 * must follow one another rather than overlap.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/build_info.h"
#include "cli/options.h"
#include "common/settings.h"
#include "unit/cli_run_binary.h"

namespace {

using namespace qelp_test;

qelp_settings settings;

void settings_reset() { settings = default_settings(); }

// The returned names point into `args`.
file_names parse(std::vector<std::string>& args) {
    // Without this reset a row would inherit options from the row before it, and the rows with no
    // arguments could not show the defaults.
    settings_reset();
    std::vector<char*> argv;
    // argv holds char*, so the program name needs a writable array; being static, it also outlives
    // this call.
    static char program[] = "qelp";
    argv.push_back(program);
    for (std::string& a : args) {
        // Points at the caller's own characters without copying, so the strings must not be
        // resized or destroyed while the returned names are in use.
        argv.push_back(&a[0]);
    }
    // argv ends in a null pointer that argc leaves out: for -b5 -b10 the vector holds four entries
    // and the count passed is 3.
    argv.push_back(nullptr);
    return parse_arguments(static_cast<int>(argv.size() - 1), argv.data(), &settings);
}

TEST(CliOptions, AcceptedArgumentsFillTheSettings) {
    struct row {
        std::vector<std::string> args;
        // Each expected size is the -b number times 100000, rounded up to a multiple of 32768. For
        // -b1, 100000 / 32768 is just over 3, so 4 * 32768 = 131072; for -b17, 52 * 32768 =
        // 1703936.
        uint32_t block_size;
        uint32_t order;
        // The record size sits in the low seven bits and -i sets 0x80, so -r3i gives 0x83 in
        // either letter order. A later -r replaces the size but keeps the flag: -i then -r127
        // gives 0xFF.
        uint8_t record_mode;
        uint32_t verbosity;
        // 1 to compress, 0 once -d is given.
        int32_t compress_mode;
        // Null stands for the standard stream, whether the name was left out or given as a lone
        // dash. A dash still takes up its position, so "-" followed by "out" sets the output name.
        const char* input;
        const char* output;
    };
    const row rows[] = {
        {{}, 1703936, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b1"}, 131072, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b2"}, 229376, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b5"}, 524288, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b10"}, 1015808, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b17"}, 1703936, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b20"}, 2031616, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b30"}, 3014656, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b41"}, 4128768, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b5", "-b10"}, 1015808, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-b5o0"}, 524288, 0, 0x01, 0, 1, nullptr, nullptr},
        {{"-o"}, 1703936, 0, 0x01, 0, 1, nullptr, nullptr},
        {{"-o3"}, 1703936, 3, 0x01, 0, 1, nullptr, nullptr},
        {{"-o255"}, 1703936, 255, 0x01, 0, 1, nullptr, nullptr},
        {{"-o000255"}, 1703936, 255, 0x01, 0, 1, nullptr, nullptr},
        {{"-r3i"}, 1703936, 6, 0x83, 0, 1, nullptr, nullptr},
        {{"-ir3"}, 1703936, 6, 0x83, 0, 1, nullptr, nullptr},
        {{"-i", "-r127"}, 1703936, 6, 0xFF, 0, 1, nullptr, nullptr},
        {{"-r9", "-r4"}, 1703936, 6, 0x04, 0, 1, nullptr, nullptr},
        {{"-v"}, 1703936, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-v255d"}, 1703936, 6, 0x01, 255, 0, nullptr, nullptr},
        {{"-", "out"}, 1703936, 6, 0x01, 0, 1, nullptr, "out"},
        {{"in", "-", "-d"}, 1703936, 6, 0x01, 0, 0, "in", nullptr},
        {{"-", "-"}, 1703936, 6, 0x01, 0, 1, nullptr, nullptr},
        {{"-d", "-"}, 1703936, 6, 0x01, 0, 0, nullptr, nullptr},
        {{"in"}, 1703936, 6, 0x01, 0, 1, "in", nullptr},
    };
    for (const row& c : rows) {
        std::string label;
        for (const std::string& a : c.args) {
            label += a + " ";
        }
        // The copy has to be a named local that lives to the end of the loop body, because the
        // name checks below read through pointers into it.
        std::vector<std::string> args = c.args;
        file_names names = parse(args);
        EXPECT_EQ(settings.block_size, c.block_size) << label;
        EXPECT_EQ(settings.context_order, c.order) << label;
        EXPECT_EQ(settings.record_mode, c.record_mode) << label;
        EXPECT_EQ(settings.verbosity, c.verbosity) << label;
        EXPECT_EQ(settings.compress_mode, c.compress_mode) << label;
        // EXPECT_STREQ compares the characters and accepts two nulls as equal, while a null
        // against any string, even an empty one, fails.
        EXPECT_STREQ(names.input, c.input) << label;
        EXPECT_STREQ(names.output, c.output) << label;
    }
    settings_reset();
}

// A missing -j, a bare -j and -j0 must all give 0, which the usage text describes as all CPUs.
// Digits end at the next letter, so -o4j8 and -j8o4 mean the same, and the last of several -j
// wins.
TEST(CliOptions, ThreadCountsCombineWithTheOtherLetters) {
    struct row {
        std::vector<std::string> args;
        uint32_t threads;
        uint32_t order;
        int32_t compress_mode;
    };
    const row rows[] = {
        {{}, 0, 6, 1},          {{"-j"}, 0, 6, 1},         {{"-j0"}, 0, 6, 1},
        {{"-j1"}, 1, 6, 1},     {{"-j1024"}, 1024, 6, 1},  {{"-o4j8"}, 8, 4, 1},
        {{"-j8o4"}, 8, 4, 1},   {{"-dj3"}, 3, 6, 0},       {{"-j2", "-j5"}, 5, 6, 1},
        {{"-j0002"}, 2, 6, 1},
    };
    for (const row& c : rows) {
        std::vector<std::string> args = c.args;
        parse(args);
        std::string label = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(settings.threads, c.threads) << label;
        EXPECT_EQ(settings.context_order, c.order) << label;
        EXPECT_EQ(settings.compress_mode, c.compress_mode) << label;
    }
    settings_reset();
}

// Written out here apart from the program's own copy, except for the notice and homepage macros,
// so a change to the options table or the version must be made in both places.
std::string usage_text() {
    return std::string("qelp 1.12 ") + QELP_MAKER_NOTICE + "\n" + "homepage: " + QELP_HOMEPAGE + "\n" +
           "usage: qelp [options] [inputfile [outputfile]]\n"
           "option           meaning              default   range\n"
           "-d               decompress\n"
           "-b<blocksize>    blocksize in 100kB   -b17      1-41\n"
           "-o<order>        order of context     -o6       0, 3-255\n"
           "-r<recordsize>   recordsize           -r1       1-127\n"
           "-i               incremental          -i\n"
           "-v<level>        verbositylevel       -v0       0-255\n"
           "-j<threads>      threads, 0: all CPUs -j0       0-1024\n"
           "options may be combined into one, like -r3i\n";
}

// Bad values and a third file name bring the usage text alone; unknown letters are named first.
// The value 4294967302 is 2^32 + 6 and would pass as order 6 if it wrapped to 32 bits. A dash
// inside a group counts as a letter, so -dd- and -j-1 both report "--", and with several unknown
// options the first one is reported.
TEST(CliOptions, CommandLineErrorsPrintTheUsageText) {
    const std::string out_file = scratch_dir() + "/untouched";
    struct row {
        std::vector<std::string> args;
        std::string named;  // the option named before the usage text, if any
    };
    const row rows[] = {
        {{"-o1"}, ""}, {{"-o2"}, ""}, {{"-o256"}, ""}, {{"-b0"}, ""}, {{"-b42"}, ""}, {{"-b"}, ""},
        {{"-r0"}, ""}, {{"-r128"}, ""}, {{"-r"}, ""}, {{"-v256"}, ""}, {{"-o4294967302"}, ""},
        {{"-b99999999999999999999999"}, ""}, {{"a", "b", "c"}, ""}, {{"-", "-", "c"}, ""},
        {{"a", "-", "-"}, ""}, {{"-o1", "-d", "in", out_file}, ""}, {{"-j1025"}, ""}, {{"-j99999999999"}, ""},
        {{"-x"}, "-x"}, {{"-k"}, "-k"}, {{"-5"}, "-5"}, {{"-a"}, "-a"}, {{"-w"}, "-w"}, {{"-b5x"}, "-x"},
        {{"-dd-"}, "--"}, {{"in", out_file, "-r3q"}, "-q"}, {{"-jx"}, "-x"}, {{"-j-1"}, "--"},
        {{"-kd", "-x"}, "-k"}, {{"--helpx"}, "--helpx"}, {{"--verbose"}, "--verbose"}, {{"--"}, "--"},
    };
    for (const row& c : rows) {
        // Rewritten for each row, so the check at the end of the loop shows whether this very run
        // truncated or replaced the file.
        write_file(out_file, "keep");
        run_result r = run_qelp(c.args, "");
        std::string label = c.args[0] + (c.args.size() > 1 ? " ..." : "");
        std::string named = c.named.empty() ? "" : "qelp: unknown option " + c.named + "\n";
        // An exact 1 also tells a refusal from a crash, which run_qelp reports as 128 or more, and
        // from a failed start, which gives 127.
        EXPECT_EQ(r.status, 1) << label;
        EXPECT_EQ(r.err, named + usage_text()) << label;
        EXPECT_EQ(r.out, "") << label;
        EXPECT_EQ(read_file(out_file), "keep") << label;
    }
}

TEST(CliOptions, HelpAndVersionAnswerOnStandardOutput) {
    const std::string out_file = scratch_dir() + "/answer_untouched";
    const std::string version_text = "qelp 1.12\nwrites stream format 1.11, reads stream formats up to 1.12\n";
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    // Each ends the scan where it stands: the names and options behind it
    // are never looked at, and nothing is opened.
    const row rows[] = {
        {{"--help"}, usage_text()},
        {{"-d", "--help", "/nonexistent/input", out_file}, usage_text()},
        {{"--help", "-x"}, usage_text()},
        {{"--version"}, version_text},
        {{"-b5", "--version", "/nonexistent/input", out_file}, version_text},
        {{"--version", "--help"}, version_text},
    };
    for (const row& c : rows) {
        write_file(out_file, "keep");
        run_result r = run_qelp(c.args, "");
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
        EXPECT_EQ(read_file(out_file), "keep") << c.args[0];
    }
    // Other long forms stay command-line errors, named before the usage.
    for (const char* wrong : {"--helpx", "--verbose", "--"}) {
        run_result r = run_qelp({wrong}, "");
        EXPECT_EQ(r.status, 1) << wrong;
        EXPECT_EQ(r.err, std::string("qelp: unknown option ") + wrong + "\n" + usage_text()) << wrong;
        EXPECT_EQ(r.out, "") << wrong;
    }
    // /dev/full opens normally but refuses the data written to it, so even this short answer must
    // have its write checked before the program exits with success.
    run_result full = run_qelp({"--version"}, "", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Error writing output\n");
}

// The rows with a bad input and a good output expect "keep" to survive, so the output must not be
// truncated before the input is known to be usable. Opening a directory read-only succeeds on
// Linux, so the message for "/" as input takes more than a plain open.
TEST(CliOptions, FilesThatCannotBeOpenedAreNamed) {
    const std::string out_file = scratch_dir() + "/kept";
    const std::string in_file = scratch_dir() + "/input";
    write_file(in_file, "abc");
    struct row {
        std::vector<std::string> args;
        std::string message;
    };
    const row rows[] = {
        {{"/nonexistent/input", out_file}, "qelp: /nonexistent/input: No such file or directory\n"},
        {{"-d", "/nonexistent/input", out_file}, "qelp: /nonexistent/input: No such file or directory\n"},
        {{in_file, "/nonexistent/output"}, "qelp: /nonexistent/output: No such file or directory\n"},
        {{"/", out_file}, "qelp: /: Is a directory\n"},
        {{in_file, "/"}, "qelp: /: Is a directory\n"},
        {{in_file, ""}, "qelp: : No such file or directory\n"},
        {{in_file, in_file + "/below"}, "qelp: " + in_file + "/below: Not a directory\n"},
        {{"-d", in_file, "/nonexistent/output"}, "qelp: /nonexistent/output: No such file or directory\n"},
    };
    for (const row& c : rows) {
        write_file(out_file, "keep");
        run_result r = run_qelp(c.args, "");
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(read_file(out_file), "keep") << c.message;
    }
}

TEST(CliOptions, ReadErrorsAreNotTakenForTheEnd) {
    for (const char* mode : {"-o6", "-d"}) {
        // Standard input is the directory "/", which opens but fails on read. Taking that failure
        // for end of input would turn it into an apparently successful run on empty data.
        run_result r = run_qelp({mode}, "", "", "/");
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_EQ(r.err, "Error reading input\n") << mode;
    }
}

// Level 2 prints the banner alone, while 1 and 3 add the progress line, so the levels are not a
// rising scale. The banner shows stdin and stdout where no file names were given.
TEST(CliOptions, BannerAndProgressFollowTheVerbosity) {
    const std::string in_file = scratch_dir() + "/banner_in";
    const std::string out_file = scratch_dir() + "/banner_out";
    write_file(in_file, "abc");
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    const row rows[] = {
        {{}, ""},
        {{"-v2"}, "qelp Version 1.12 on stdin to stdout\n"},
        {{"-v1"}, "qelp Version 1.12 on stdin to stdout\nStoring 3 bytes ... done\n"},
        {{"-v3", in_file, out_file}, "qelp Version 1.12 on " + in_file + " to " + out_file + "\nStoring 3 bytes ... done\n"},
    };
    for (const row& c : rows) {
        run_result r = run_qelp(c.args, "abc");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
    }
    // Uses the file written by the last row above, the one that names its output, so this must
    // stay after the loop.
    std::string packed = read_file(out_file);
    run_result back = run_qelp({"-v1", "-d"}, packed);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.out, "abc");
    EXPECT_EQ(back.err, "qelp Version 1.12 on stdin to stdout\nReading 3 bytes ... done\n");
}

TEST(CliOptions, FilesAndOptionsInAnyOrder) {
    const std::string in_file = scratch_dir() + "/order_in";
    const std::string packed = scratch_dir() + "/order_packed";
    const std::string restored = scratch_dir() + "/order_restored";
    write_file(in_file, "xyz");
    EXPECT_EQ(run_qelp({in_file, "-b1", packed}, "").status, 0);
    EXPECT_EQ(run_qelp({packed, restored, "-d"}, "").status, 0);
    EXPECT_EQ(read_file(restored), "xyz");
    // The compression options given along with -d must be accepted and must not alter the restored
    // data, even though the file was packed with other settings.
    run_result piped = run_qelp({"-d", "-o3", "-r5", "-i", "-b1"}, read_file(packed));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "xyz");
}

TEST(CliOptions, WriteErrorsAreReported) {
    const std::string plain = scratch_dir() + "/full_plain";
    const std::string packed = scratch_dir() + "/full_packed";
    write_file(plain, "abc");
    // The stream contains zero bytes, so its length of 19 is passed explicitly; without it the
    // string would stop at the first zero.
    write_file(packed, std::string("QP\n\4\1\13BH\0\0\3\0\0abc\0\0\15", 19));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{plain, "/dev/full"}, std::vector<std::string>{"-d", packed, "/dev/full"}}) {
        // Both directions are tried. The device opens without complaint, so the error can surface
        // only when data is written or flushed, and it must still change the exit status.
        run_result r = run_qelp(args, "");
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "Error writing output\n") << args[0];
    }
}

TEST(CliOptions, EarlierBlocksStayWrittenWhenALaterOneIsBad) {
    // The first 19 bytes are the sound stream used in the write error test, and the 7 after them
    // start a second block that must be refused. Output already decoded from the first block has
    // to reach standard output despite the failing exit.
    std::string stream("QP\n\4\1\13BH\0\0\3\0\0abc\0\0\15BH\0\0\1\0\7", 26);
    run_result r = run_qelp({"-d"}, stream);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "abc");
    EXPECT_EQ(r.err, "probably not an qelp file; could be qelp version prior to 1.10\n");
}

}  // namespace
