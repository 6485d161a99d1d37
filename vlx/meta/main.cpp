// vlxmeta: properties, tags and ranges of compressed audio files, through
// the vlx library's public interface alone. This is the one place where a
// failure becomes a message and an exit status: 0 success, 1 a file that
// failed, 2 a command line that was refused.
#include <cstdio>
#include <string>

#include <vlx.h>

#include "meta_decode.h"
#include "meta_file.h"
#include "meta_info.h"
#include "meta_request.h"
#include "meta_tag.h"

namespace {

using vlxmeta::Failure;

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;

// "vlxmeta: FILE: error CODE: TEXT" for a library code, "vlxmeta: FILE:
// MESSAGE" otherwise.
void Report(const std::string& name, const Failure& failure) {
    if (failure.code != VLX_OK)
        std::fprintf(stderr, "vlxmeta: %s: error %d: %s\n", name.c_str(), static_cast<int>(failure.code),
                     vlx_error_text(failure.code));
    else
        std::fprintf(stderr, "vlxmeta: %s: %s\n", name.c_str(), failure.message.c_str());
}

Failure RunOne(const vlxmeta::Request& request, const std::string& name, bool several) {
    vlxmeta::MetaFile file;
    Failure failure = file.Open(name);
    if (failure.failed()) return failure;
    switch (request.mode) {
    case vlxmeta::Mode::INFO:
        if (several && name != request.files.front()) std::fputc('\n', stdout);
        return vlxmeta::PrintInfo(file, name, request.script, stdout);
    case vlxmeta::Mode::LIST:
        if (several) std::printf("%s%s:\n", name != request.files.front() ? "\n" : "", name.c_str());
        return vlxmeta::ListTag(file, stdout);
    case vlxmeta::Mode::EDIT:
        return vlxmeta::EditTag(file, request.edits, request.id3v1, request.force);
    case vlxmeta::Mode::DECODE: {
        vlxmeta::BlockRange range;
        failure = vlxmeta::ResolveRange(file, request, &range);
        if (failure.failed()) return failure;
        return vlxmeta::DecodeRange(file, name, range, request.raw, request.output);
    }
    default:
        return Failure{};
    }
}

}  // namespace

int main(int argc, char** argv) {
    vlxmeta::Request request;
    const std::string refused = vlxmeta::ParseCommandLine(argc, argv, &request);
    if (!refused.empty()) {
        std::fprintf(stderr, "vlxmeta: %s\n%s", refused.c_str(), vlxmeta::UsageText());
        return STATUS_USAGE;
    }
    if (request.mode == vlxmeta::Mode::HELP) {
        std::fputs(vlxmeta::UsageText(), stdout);
        return 0;
    }
    if (request.mode == vlxmeta::Mode::VERSION) {
        std::printf("vlxmeta %s (library %s)\n", VLX_VERSION_STRING, vlx_version());
        return 0;
    }
    int status = 0;
    const bool several = request.files.size() > 1;
    for (const std::string& name : request.files) {
        const Failure failure = RunOne(request, name, several);
        if (failure.failed()) {
            Report(name, failure);
            status = STATUS_FAILED;
        }
    }
    if (std::fflush(stdout) != 0 && status == 0) {
        std::fprintf(stderr, "vlxmeta: standard output: error %d: %s\n", VLX_ERROR_IO_WRITE,
                     vlx_error_text(VLX_ERROR_IO_WRITE));
        status = STATUS_FAILED;
    }
    return status;
}
