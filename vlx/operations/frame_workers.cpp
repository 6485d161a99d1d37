#include "operations/frame_workers.h"

#include <string>
#include <sys/stat.h>

#include "operations/decompressor_factory.h"
#include "parallel/parallel_decompress.h"

namespace {

// Standard input, a pipe or a device would be shared by the workers'
// handles (or be gone for them); only a regular file gives each its own.
bool IsRegularFile(const char* name) {
    if (name == nullptr || std::string(name) == "-") return false;
    struct stat info;
    return stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::unique_ptr<IORQDecompress> WithFrameWorkers(std::unique_ptr<IORQDecompress> decompressor,
                                                 const char* input, int32_t threads) {
    if (!decompressor || threads <= 1 || !IsRegularFile(input)) return decompressor;
    const int32_t frames = CParallelDecompress::CountFrames(decompressor.get());
    if (frames <= 1) return decompressor;
    const int32_t workers = threads < frames ? threads : frames;
    const std::string name(input);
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
