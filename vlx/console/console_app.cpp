/*
 * Turns a command line into one compress, decompress, verify or convert operation and reports how
 * it went on standard error. RunConsole drives everything: it takes off the thread option, checks
 * the input, finds the output and the mode, and only then starts the clock and the operation. The
 * operation gets ShowProgress as a callback, which works out the elapsed time from the start
 * stored in a file-level variable, so that must be set before the call. Whether standard output is
 * a terminal decides how much is shown, which keeps piped runs quiet apart from errors.
 */
#include "console/console_app.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <sys/time.h>
#include <unistd.h>

#include "codec/predictor/predictor_levels.h"
#include "console/file_reason.h"
#include "container/compressed_format.h"
#include "io/error_text.h"
#include "io/file_utils.h"
#include "io/program_version.h"
#include "io/temporary_file_cleanup.h"
#include "operations/whole_file_operations.h"

// A const object at namespace scope is private to its source file by default; the extern
// declaration in the included header is what lets other files link to this one.
const char* const VLX_AUTHOR_CREDIT = "the vlx developers";

namespace {

// Indexed by level / 1000 - 1, so the order must follow the levels: 1000 finds "fast" at 0 and
// 6000 finds "braindead" at 5.
const char* const LEVEL_NAMES[] = {"fast", "normal", "high", "extra high", "insane", "braindead"};

// The start of the running operation, for the progress line's estimates.
int64_t g_start_microseconds = 0;

// Wall clock time since the epoch. The seconds are widened before the multiplication, so the
// product cannot overflow where time_t has 32 bits.
int64_t NowMicroseconds() {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void PrintBanner() {
    std::fprintf(stderr, "--- vlx lossless audio compressor (file format 3960) by %s ---\n",
                 VLX_AUTHOR_CREDIT);
}

// Handed to the operations as a plain function pointer, so it has no argument for the start time
// or the terminal state: it reads the first from the global and asks for the second on each call.
void ShowProgress(int32_t value) {
    const double elapsed =
        static_cast<double>(static_cast<uint64_t>(NowMicroseconds() - g_start_microseconds)) /
        1000000.0;
    char line[160];
    FormatProgressLine(line, sizeof line, value, elapsed);
    if (StdoutIsTerminal()) std::fputs(line, stderr);
}

}  // namespace

// The validity check must come first, as it alone keeps the index inside the table. Level 2000
// gives index 1, "normal".
const char* GetLevelName(int32_t level) {
    if (!IsValidCompressionLevel(level)) return nullptr;
    return LEVEL_NAMES[level / 1000 - 1];
}

int32_t ParseLevel(const char* mode) {
    // At least two characters are needed for mode + 2 to stay within the string. A bare "-c"
    // leaves an empty number, which strtoll reads as 0, and that is no level.
    if (mode == nullptr || std::strlen(mode) < 2) return -1;
    // Read wide, so that no number past 32 bits can wrap onto a level.
    const long long parsed = std::strtoll(mode + 2, nullptr, 10);
    const int32_t level = parsed >= 0 && parsed <= INT32_MAX ? static_cast<int32_t>(parsed) : -1;
    return IsValidCompressionLevel(level) ? level : -1;
}

void PrintUsage(FILE* stream) {
    static const char* const LINES[] = {
        "usage:\n",
        "    vlx [Input_File] [Output_File] [Mode]\n\n",
        "Modes:\n",
        "    Compress (fast):       -c1000\n",
        "    Compress (normal):     -c2000\n",
        "    Compress (high):       -c3000\n",
        "    Compress (extra high): -c4000\n",
        "    Compress (insane):     -c5000\n",
        "    Decompress:            -d\n",
        "    Verify:                -v\n",
        "    Convert:               -nXXXX\n",
        "    Threads:               -jN, last (0 ... 1024; 0 = one per processor, the default)\n\n",
        "Examples:\n",
        "    Compress:   vlx \"Nightjar - One.wav\" \"Nightjar - One.orq\" -c2000\n",
        "    Decompress: vlx \"Nightjar - One.orq\" \"Nightjar - One.wav\" -d\n",
        "    Decompress: vlx \"Nightjar - One.orq\" - -d | PlayPipe - \n",
        "    Verify:     vlx \"Nightjar - One.orq\" -v\n",
    };
    for (const char* line : LINES) std::fputs(line, stream);
}

void PrintVersion(FILE* stream) {
    std::fprintf(stream, "vlx %s\nfile format written: %d\noldest file format read: %d\n",
                 VLX_PROGRAM_VERSION, FILE_VERSION_WRITTEN, FILE_VERSION_OLDEST_DECODED);
}

// Assumes a steady pace: the total is the elapsed time divided by the fraction done. For value
// 25000 after 10 seconds the fraction is 0.25, so 10 * (4 - 1) = 30 seconds remain of 40. The
// closing carriage return lets the next line overwrite this one.
void FormatProgressLine(char* buffer, size_t size, int32_t value, double elapsed_seconds) {
    const double fraction = value / 100000.0;
    const double remaining = elapsed_seconds * (1.0 / fraction - 1.0);
    std::snprintf(buffer, size, "Progress:%5.1f%% (%5.1f sec remaining, %5.1f sec total) \r",
                  fraction * 100.0, remaining, remaining + elapsed_seconds);
}

int32_t ParseThreads(const char* option) {
    if (option == nullptr || option[0] != '-' || (option[1] != 'j' && option[1] != 'J'))
        return -1;
    const char* digits = option + 2;
    // Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot overflow
    // before the range check. Leading zeros count towards the nine.
    if (*digits == '\0' || std::strlen(digits) > 9) return -1;
    int32_t threads = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        threads = threads * 10 + (*c - '0');
    }
    return threads <= 1024 ? threads : -1;
}

int32_t RunConsole(int argc, char** argv) {
    // Asked for, the usage and the version are answers, not complaints.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        PrintVersion(stdout);
        return 0;
    }
    const bool terminal = StdoutIsTerminal();
    if (terminal) PrintBanner();

    // The thread count is an optional last argument after the mode.
    int32_t threads = 0;
    // With fewer than four arguments a trailing "-j" word is left in place and read as the mode or
    // the output name. Dropping it from argc lets the checks below count as if it had not been
    // given: "vlx a.orq -v -j4" goes from 4 to 3.
    if (argc >= 4 && (std::strncmp(argv[argc - 1], "-j", 2) == 0 ||
                      std::strncmp(argv[argc - 1], "-J", 2) == 0)) {
        threads = ParseThreads(argv[argc - 1]);
        if (threads < 0) {
            PrintUsage(stderr);
            return -1;
        }
        --argc;
    }

    if (argc < 3) {
        PrintUsage(stdout);
        return -1;
    }
    const char* input = argv[1];
    // Room for a longest path plus the program name and the system's message; used again for a
    // failed operation at the end.
    char reason[PATH_MAX + 160];
    if (!FileExists(input)) {
        std::fputs("Input File Not Found...\n\n", stderr);
        DescribeMissingInput(input, reason, sizeof reason);
        if (reason[0] != '\0') std::fprintf(stderr, "%s\n", reason);
        return -1;
    }

    const char* output = nullptr;
    const char* mode = argv[2];
    int32_t arguments_taken = 3;
    // Verification has no output, so its mode stands where the other modes have the output name.
    // An output name that starts with "-v" is therefore taken as the mode.
    if (strncasecmp(mode, "-v", 2) != 0) {
        if (argc < 4) {
            PrintUsage(stderr);
            return -1;
        }
        output = argv[2];
        mode = argv[3];
        arguments_taken = 4;
    }
    // Nothing may follow the mode but the thread count, which was taken
    // off the end: a word more is a slip, never silently dropped.
    if (argc > arguments_taken) {
        PrintUsage(stderr);
        return -1;
    }

    // Only the character after the dash selects the operation, in either case. The cast matters
    // because tolower is undefined for negative char values. A lone "-" gives the terminator,
    // which matches no mode.
    const char letter = mode[0] == '-' ? static_cast<char>(std::tolower(
                                             static_cast<unsigned char>(mode[1])))
                                       : '\0';
    int32_t level = -1;
    if (letter == 'c' || letter == 'n') level = ParseLevel(mode);
    const bool known = letter == 'd' || letter == 'v' || ((letter == 'c' || letter == 'n') && level > 0);
    if (!known) {
        PrintUsage(stderr);
        return -1;
    }

    // Ctrl-C and its kin must not leave a temporary output behind.
    InstallTemporaryFileCleanup();
    // Set right before the operation, so that the time spent on checking arguments stays out of
    // the estimates.
    g_start_microseconds = NowMicroseconds();
    int32_t progress = 0;
    int32_t kill_flag = 0;
    int32_t result = 0;
    // Zeroed, so its reason is empty unless CompressFile fills it in. The other operations never
    // receive it and so fall through to DescribeFileFailure below.
    CompressReport report{};
    switch (letter) {
    case 'c':
        if (terminal) std::fprintf(stderr, "Compressing (%s) ...\n", GetLevelName(level));
        result = CompressFile(input, output, level, &progress, ShowProgress, &kill_flag, &report,
                              threads);
        break;
    case 'd':
        if (terminal) std::fputs("Decompressing ...\n", stderr);
        result = DecompressFile(input, output, &progress, ShowProgress, &kill_flag, threads);
        break;
    case 'v':
        if (terminal) std::fputs("Verifying ...\n", stderr);
        result = VerifyFile(input, &progress, ShowProgress, &kill_flag, threads);
        break;
    // Only 'n' gets here, since unknown letters were turned away above.
    default:
        if (terminal) std::fputs("Converting ...\n", stderr);
        result = ConvertFile(input, output, level, &progress, ShowProgress, &kill_flag,
                             threads);
        break;
    }

    if (result == 0) {
        if (terminal) std::fputs("\rSuccess.                             (\n", stderr);
    } else {
        std::fprintf(stderr, "\nError: %d: %s\n\n", result, GetErrorText(result));
        // A reason given by the compression itself wins over one worked out afterwards from the
        // state of the files.
        if (report.reason[0] != '\0') {
            std::fprintf(stderr, "%s\n", report.reason);
        } else {
            DescribeFileFailure(result, letter, input, output, reason, sizeof reason);
            if (reason[0] != '\0') std::fprintf(stderr, "%s\n", reason);
        }
    }
    return result;
}
