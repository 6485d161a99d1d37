#include "operations/frame_workers.h"

#include <string>
#include <sys/stat.h>

#include "container/parallel_decompress.h"
#include "operations/decompressor_factory.h"

namespace {

// The name under which each worker opens the input for itself, or empty.
// A pipe or a device would be shared by the workers' handles (or be gone
// for them): only a regular file will do. Standard input is one by now
// (spooled when it was a pipe), and opening it again through /proc gives
// a handle with a position of its own, where "-" would share descriptor 0.
std::string WorkerInputName(const char* name) {
    if (name == nullptr) return std::string();
    struct stat info;
    const std::string given(name);
    if (given == "-" || given == "/dev/stdin") {
        const char* const own = "/proc/self/fd/0";
        if (fstat(0, &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
        struct stat reopened;
        if (stat(own, &reopened) != 0 || reopened.st_ino != info.st_ino ||
            reopened.st_dev != info.st_dev)
            return std::string();
        return own;
    }
    return stat(name, &info) == 0 && S_ISREG(info.st_mode) ? given : std::string();
}

}  // namespace

std::unique_ptr<IORQDecompress> WithFrameWorkers(std::unique_ptr<IORQDecompress> decompressor,
                                                 const char* input, int32_t threads) {
    if (!decompressor || threads <= 1) return decompressor;
    const std::string name = WorkerInputName(input);
    if (name.empty()) return decompressor;
    const int32_t frames = CParallelDecompress::CountFrames(decompressor.get());
    if (frames <= 1) return decompressor;
    const int32_t workers = threads < frames ? threads : frames;
    CParallelDecompress::Maker maker = [name]() -> IORQDecompress* {
        int32_t error = 0;
        IORQDecompress* made = CreateDecompressor(name.c_str(), &error);
        if (made != nullptr && error != 0) {
            delete made;
            return nullptr;
        }
        return made;
    };
    return std::unique_ptr<IORQDecompress>(
        new CParallelDecompress(std::move(decompressor), maker, workers, BLOCKS_PER_REQUEST));
}
