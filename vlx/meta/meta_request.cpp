// The command line: modes and their modifiers in any order, then the files.
// Every option that takes a value takes it as the next argument or, for the
// long forms, after '='.
#include "meta_request.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vlxmeta {
namespace {

// Accepts plain digits, with no sign or spaces. Ten characters are enough for INT32_MAX and cannot
// overflow the 64-bit conversion, so the final comparison is reliable: 2147483647 passes and
// 2147483648 is refused. *value may already be overwritten when the range test refuses.
bool ParseCount(const std::string& text, int64_t* value) {
    if (text.empty() || text.size() > 10) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return *value <= INT32_MAX;
}

// Digits only, at most `width` of them (0 for any), into `value`.
bool ParseDigits(const std::string& text, size_t width, int64_t* value) {
    // The limit of 12 digits holds even when `width` is 0. It keeps strtoll in range and leaves
    // ParseTime room to multiply hours by 3600 in 64 bits.
    if (text.empty() || (width != 0 && text.size() > width) || text.size() > 12) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// The mode a run takes; a second, different one is refused.
bool TakeMode(Request* request, bool* mode_set, Mode mode) {
    // Repeating a mode is fine, which is what lets --set, --remove and --id3v1 be combined: they
    // all take EDIT.
    if (*mode_set && request->mode != mode) return false;
    request->mode = mode;
    *mode_set = true;
    return true;
}

}  // namespace

const char* UsageText() {
    return "usage: vlxmeta --info [--script] FILE...\n"
           "       vlxmeta --list FILE...\n"
           "       vlxmeta [--set NAME=VALUE] [--remove NAME] [--remove-all] [--id3v1 [--force]] FILE...\n"
           "       vlxmeta --output OUT [--raw] [--start TIME] [--end TIME] FILE\n"
           "       vlxmeta --output OUT [--raw] --blocks FIRST COUNT FILE\n"
           "       vlxmeta --help | --version\n";
}

// "1:02:03.5" splits into "1", "02" and "03.5". The last part gives 3 seconds and 500000
// microseconds, then 2 * 60 and 1 * 3600 are added, for 3723 seconds. `time` is written at the
// very end, so refused text leaves it untouched.
bool ParseTime(const std::string& text, TimePoint* time) {
    // Split off up to two "NUMBER:" parts in front of the seconds.
    std::vector<std::string> parts;
    size_t from = 0;
    // Empty parts are kept, so "1:" or "::5" fails later in ParseDigits instead of being read as
    // zero.
    for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        parts.push_back(text.substr(from, colon - from));
    parts.push_back(text.substr(from));
    if (parts.size() > 3) return false;

    std::string seconds_text = parts.back();
    std::string fraction;
    // The point is looked for in the seconds alone. One in an earlier part, as in "1.5:00", stays
    // there and is refused as a non-digit, as is a second point, which ends up in the fraction.
    const size_t dot = seconds_text.find('.');
    if (dot != std::string::npos) {
        fraction = seconds_text.substr(dot + 1);
        seconds_text.resize(dot);
        if (fraction.empty() || fraction.size() > 6) return false;
    }
    int64_t seconds = 0;
    int64_t micro = 0;
    // Minutes and seconds below a larger part are two digits at most.
    if (!ParseDigits(seconds_text, parts.size() > 1 ? 2 : 0, &seconds)) return false;
    if (parts.size() > 1 && seconds >= 60) return false;
    if (!fraction.empty()) {
        if (!ParseDigits(fraction, 6, &micro)) return false;
        // Pads the fraction to six places, so "5" becomes 500000 and "05" becomes 50000.
        for (size_t i = fraction.size(); i < 6; i++) micro *= 10;
    }
    int64_t scale = 60;
    // Runs from the part next to the seconds towards the front, with the scale going from 60 to
    // 3600. The leading part may be 60 or more, so "90:00" is 5400 seconds, while minutes below an
    // hour may not.
    for (size_t i = parts.size() - 1; i-- > 0; scale *= 60) {
        int64_t part = 0;
        if (!ParseDigits(parts[i], i == 0 ? 0 : 2, &part)) return false;
        if (i != 0 && part >= 60) return false;
        seconds += part * scale;
    }
    // With this limit, seconds times a 32-bit sample rate stays within 64 bits in BlockAtTime.
    if (seconds > INT32_MAX) return false;
    time->given = true;
    time->seconds = seconds;
    time->microseconds = micro;
    return true;
}

int64_t BlockAtTime(const TimePoint& time, int32_t sample_rate) {
    return time.seconds * sample_rate + time.microseconds * sample_rate / 1000000;
}

// Reads the arguments in one pass and then checks how they combine. The first problem ends the
// run, and `request` may be partly filled by then.
std::string ParseCommandLine(int argc, char** argv, Request* request) {
    bool mode_set = false;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        // A lone "-" is a file name, and so is everything after "--", which is how a name that
        // starts with a dash can be given.
        if (options_done || argument == "-" || argument.size() < 2 || argument[0] != '-') {
            request->files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_done = true;
            continue;
        }
        // "--name=value" gives its value in place of the next argument.
        std::string inline_value;
        bool has_inline = false;
        const size_t equals = argument.find('=');
        // Splits at the first '=', so "--set=Title=A=B" leaves "Title=A=B" as the value. Short
        // forms are not split: "-o=x" is an unknown option.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            inline_value = argument.substr(equals + 1);
            argument.resize(equals);
            has_inline = true;
        }
        // Hands out the inline value once, then moves on to the following arguments. It advances
        // the loop's own `i`, so a consumed value is not read again as an option or a file. The
        // next argument is taken even if it starts with a dash.
        auto value = [&](std::string* out) {
            if (has_inline) {
                *out = inline_value;
                has_inline = false;
                return true;
            }
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string text;
        if (argument == "--help" || argument == "-h") {
            // Returns at once, so help needs no file and skips the checks at the end. An error in
            // an earlier argument is still reported first.
            request->mode = Mode::HELP;
            return "";
        } else if (argument == "--version") {
            request->mode = Mode::VERSION;
            return "";
        } else if (argument == "--info") {
            if (!TakeMode(request, &mode_set, Mode::INFO)) return "--info with another mode";
        } else if (argument == "--script") {
            request->script = true;
        } else if (argument == "--list") {
            if (!TakeMode(request, &mode_set, Mode::LIST)) return "--list with another mode";
        } else if (argument == "--set") {
            if (!TakeMode(request, &mode_set, Mode::EDIT)) return "--set with another mode";
            if (!value(&text)) return "--set needs NAME=VALUE";
            const size_t sign = text.find('=');
            // The name may not be empty, but the value may: "Title=" passes here.
            if (sign == std::string::npos || sign == 0) return "--set " + text + ": not NAME=VALUE";
            request->edits.push_back({TagEdit::SET, text.substr(0, sign), text.substr(sign + 1)});
        } else if (argument == "--remove") {
            if (!TakeMode(request, &mode_set, Mode::EDIT)) return "--remove with another mode";
            if (!value(&text) || text.empty()) return "--remove needs a field name";
            request->edits.push_back({TagEdit::REMOVE, text, ""});
        } else if (argument == "--remove-all") {
            if (!TakeMode(request, &mode_set, Mode::EDIT)) return "--remove-all with another mode";
            request->edits.push_back({TagEdit::REMOVE_ALL, "", ""});
        } else if (argument == "--id3v1") {
            if (!TakeMode(request, &mode_set, Mode::EDIT)) return "--id3v1 with another mode";
            request->id3v1 = true;
        } else if (argument == "--force") {
            request->force = true;
        } else if (argument == "--output" || argument == "-o") {
            if (!TakeMode(request, &mode_set, Mode::DECODE)) return "--output with another mode";
            if (!value(&request->output) || request->output.empty()) return "--output needs a name";
        } else if (argument == "--raw") {
            request->raw = true;
        } else if (argument == "--start" || argument == "--end") {
            // A repeated --start or --end replaces the earlier time.
            TimePoint* time = argument == "--start" ? &request->start : &request->end;
            if (!value(&text) || !ParseTime(text, time))
                return argument + " needs a time: SECONDS[.FRACTION] or [H:]M:S[.FRACTION]";
        } else if (argument == "--blocks") {
            std::string count;
            // Two values are needed and '=' can carry one, so the inline form is refused outright.
            if (has_inline) return "--blocks takes FIRST COUNT";
            if (!value(&text) || !value(&count) || !ParseCount(text, &request->first_block) ||
                !ParseCount(count, &request->block_count))
                return "--blocks needs FIRST COUNT, two block numbers";
            request->blocks_given = true;
        } else {
            return "unknown option " + argument;
        }
        // An inline value still pending here was never asked for by the option, so "--raw=1" is
        // refused instead of silently losing the 1.
        if (has_inline) return argument + " takes no value";
    }

    // A command line with nothing but file names shows their properties.
    if (!mode_set) request->mode = Mode::INFO;
    if (request->files.empty()) return "no file named";
    // These checks wait until all arguments are read, because a modifier may come before its mode,
    // as in "--raw --output x".
    const bool ranged = request->start.given || request->end.given || request->blocks_given;
    if (request->mode != Mode::DECODE && (ranged || request->raw))
        return "--start, --end, --blocks and --raw go with --output";
    if (request->blocks_given && (request->start.given || request->end.given))
        return "--blocks with --start or --end";
    if (request->mode == Mode::DECODE && request->files.size() != 1)
        return "--output decodes one file";
    if (request->script && request->mode != Mode::INFO) return "--script goes with --info";
    // --id3v1 takes the EDIT mode, so this also ties --force to tag editing.
    if (request->force && !request->id3v1) return "--force goes with --id3v1";
    return "";
}

}  // namespace vlxmeta
