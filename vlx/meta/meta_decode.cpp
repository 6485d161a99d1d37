// Decoding runs in pieces of an odd size, so no piece is tied to a frame;
// the output goes to a temporary file beside its name, so that a failed or
// interrupted run leaves an existing file as it was.
#include "meta_decode.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vlxmeta {
namespace {

constexpr int32_t PIECE_BLOCKS = 36001;

// The temporary output, for a signal that ends the run while it is open:
// a handler may only unlink a name it can reach without allocating.
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char g_temporary[4096];
volatile std::sig_atomic_t g_have_temporary = 0;

extern "C" void RemoveTemporaryAndStop(int signal_number) {
    if (g_have_temporary) unlink(g_temporary);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// While one exists, a terminating signal removes the temporary file first.
void GuardTemporary(const std::string& name) {
    if (name.size() >= sizeof g_temporary) return;
    std::memcpy(g_temporary, name.c_str(), name.size() + 1);
    g_have_temporary = 1;
    for (const int signal_number : SIGNALS) std::signal(signal_number, RemoveTemporaryAndStop);
}

void ReleaseTemporary() {
    for (const int signal_number : SIGNALS) std::signal(signal_number, SIG_DFL);
    g_have_temporary = 0;
}

void PutLittle(unsigned char* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The canonical 44-byte header of `blocks` blocks of PCM.
std::vector<unsigned char> CanonicalHeader(const vlx_properties& p, int64_t blocks) {
    std::vector<unsigned char> header(44);
    const uint32_t data = static_cast<uint32_t>(blocks * p.block_align);
    std::memcpy(&header[0], "RIFF", 4);
    PutLittle(&header[4], 36 + data, 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    PutLittle(&header[16], 16, 4);
    PutLittle(&header[20], 1, 2);  // PCM
    PutLittle(&header[22], static_cast<uint32_t>(p.channels), 2);
    PutLittle(&header[24], static_cast<uint32_t>(p.sample_rate), 4);
    PutLittle(&header[28], static_cast<uint32_t>(p.sample_rate) * p.block_align, 4);
    PutLittle(&header[32], static_cast<uint32_t>(p.block_align), 2);
    PutLittle(&header[34], static_cast<uint32_t>(p.bits_per_sample), 2);
    std::memcpy(&header[36], "data", 4);
    PutLittle(&header[40], data, 4);
    return header;
}

// A named output written beside its final name.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (file_ != nullptr && file_ != stdout) std::fclose(file_);
        if (!temporary_.empty()) {
            std::remove(temporary_.c_str());
            ReleaseTemporary();
        }
    }

    Failure Open(const std::string& name) {
        if (name == "-") {
            file_ = stdout;
            return Failure{};
        }
        name_ = name;
        std::string pattern = name + ".vlxmeta-XXXXXX";
        const int descriptor = mkstemp(&pattern[0]);
        if (descriptor < 0) return MessageFailure(name + ": " + std::strerror(errno));
        temporary_ = pattern;
        GuardTemporary(temporary_);
        // mkstemp makes the file private; give it the mode a new file gets.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
        file_ = fdopen(descriptor, "wb");
        if (file_ == nullptr) {
            close(descriptor);
            return MessageFailure(name + ": " + std::strerror(errno));
        }
        return Failure{};
    }

    bool Write(const void* data, size_t bytes) {
        return bytes == 0 || std::fwrite(data, 1, bytes, file_) == bytes;
    }

    // Puts the file in place; the write error code when anything failed.
    Failure Commit() {
        const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
        if (file_ == stdout) return flushed ? Failure{} : LibraryFailure(VLX_ERROR_IO_WRITE);
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!flushed || !closed) return LibraryFailure(VLX_ERROR_IO_WRITE);
        if (std::rename(temporary_.c_str(), name_.c_str()) != 0)
            return MessageFailure(name_ + ": " + std::strerror(errno));
        // From here on the file is the output, and a signal leaves it.
        ReleaseTemporary();
        temporary_.clear();
        return Failure{};
    }

private:
    std::FILE* file_ = nullptr;
    std::string name_;
    std::string temporary_;
};

// Copies `bytes` stored bytes through `get` (the stored WAV header or
// trailer) to `out`.
Failure CopyStored(const MetaFile& file, int32_t (*get)(vlx_file*, void*, int32_t), int32_t bytes,
                   Output* out) {
    if (bytes <= 0) return Failure{};
    std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
    const int32_t error = get(file.get(), buffer.data(), bytes);
    if (error != VLX_OK) return LibraryFailure(error);
    return out->Write(buffer.data(), buffer.size()) ? Failure{} : LibraryFailure(VLX_ERROR_IO_WRITE);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

Failure ResolveRange(const MetaFile& file, const Request& request, BlockRange* range) {
    const vlx_properties& p = file.properties();
    const int64_t total = p.total_blocks;
    range->whole = !request.blocks_given && !request.start.given && !request.end.given;
    if (request.blocks_given) {
        range->first = request.first_block;
        range->count = request.block_count;
    } else {
        range->first = request.start.given ? BlockAtTime(request.start, p.sample_rate) : 0;
        const int64_t end = request.end.given ? BlockAtTime(request.end, p.sample_rate) : total;
        if (end < range->first) return MessageFailure("the end comes before the start");
        range->count = end - range->first;
    }
    if (range->first > total)
        return MessageFailure("the range starts at block " + std::to_string(range->first) +
                              ", past the file's " + std::to_string(total) + " blocks");
    range->count = std::min(range->count, total - range->first);
    return Failure{};
}

Failure DecodeRange(const MetaFile& file, const std::string& input, const BlockRange& range,
                    bool raw, const std::string& output) {
    if (output != "-" && SameFile(input, output))
        return MessageFailure(output + ": the output is the input");
    const vlx_properties& p = file.properties();
    Output out;
    Failure failure = out.Open(output);
    if (failure.failed()) return failure;
    if (!raw) {
        if (range.whole) {
            failure = CopyStored(file, vlx_get_wav_header, p.wav_header_bytes, &out);
        } else {
            const std::vector<unsigned char> header = CanonicalHeader(p, range.count);
            if (!out.Write(header.data(), header.size())) failure = LibraryFailure(VLX_ERROR_IO_WRITE);
        }
        if (failure.failed()) return failure;
    }
    std::vector<unsigned char> pcm(static_cast<size_t>(PIECE_BLOCKS) * p.block_align);
    for (int64_t done = 0; done < range.count;) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(PIECE_BLOCKS, range.count - done));
        int32_t decoded = 0;
        const int32_t error = vlx_decode_blocks(file.get(), static_cast<int32_t>(range.first + done),
                                                want, pcm.data(), &decoded);
        if (error != VLX_OK) return LibraryFailure(error);
        if (decoded <= 0) return LibraryFailure(VLX_ERROR_IO_READ);
        if (!out.Write(pcm.data(), static_cast<size_t>(decoded) * p.block_align))
            return LibraryFailure(VLX_ERROR_IO_WRITE);
        done += decoded;
    }
    if (!raw && range.whole) {
        failure = CopyStored(file, vlx_get_wav_trailer, p.wav_trailer_bytes, &out);
        if (failure.failed()) return failure;
    }
    return out.Commit();
}

}  // namespace vlxmeta
