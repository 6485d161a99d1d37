// What one run of vlxmeta was asked to do, as read from its command line.
// The parser only checks the shape of the arguments; whether a range fits a
// file or a field can be written is found out when the file is open.
#ifndef VLX_META_META_REQUEST_H
#define VLX_META_META_REQUEST_H

#include <cstdint>
#include <string>
#include <vector>

namespace vlxmeta {

enum class Mode { INFO, LIST, EDIT, DECODE, HELP, VERSION };

// One tag change, applied in command-line order.
struct TagEdit {
    enum Kind { SET, REMOVE, REMOVE_ALL } kind;
    std::string name;
    std::string value;  // SET only
};

// A point in time as given: whole seconds and microseconds, so that the
// block it names is found with integer arithmetic at any sample rate.
struct TimePoint {
    bool given = false;
    int64_t seconds = 0;
    int64_t microseconds = 0;
};

struct Request {
    Mode mode = Mode::INFO;
    bool script = false;  // --info as key=value lines
    std::vector<TagEdit> edits;
    bool id3v1 = false;
    bool force = false;
    std::string output;  // DECODE: a file name or "-"
    bool raw = false;
    TimePoint start;
    TimePoint end;
    bool blocks_given = false;
    int64_t first_block = 0;
    int64_t block_count = 0;
    std::vector<std::string> files;
};

// Reads argv into `request`. Returns an empty string on success, else the
// line that says what is wrong (printed before the usage text).
std::string ParseCommandLine(int argc, char** argv, Request* request);

// Reads "SECONDS[.FRACTION]" or "[HOURS:]MINUTES:SECONDS[.FRACTION]" (at
// most six fraction digits). False for anything else.
bool ParseTime(const std::string& text, TimePoint* time);

// The first block at or after `time` at `sample_rate` blocks per second.
int64_t BlockAtTime(const TimePoint& time, int32_t sample_rate);

// The usage text, ending with a newline.
const char* UsageText();

}  // namespace vlxmeta

#endif
