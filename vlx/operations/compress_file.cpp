#include <memory>
#include <vector>

#include "container/iorq_compress.h"
#include "operations/operation_failure.h"
#include "operations/whole_file_operations.h"
#include "parallel/processor_count.h"
#include "wav/wav_input_source.h"

namespace {

void Check(int32_t result) {
    if (result != 0) FailWith(result);
}

// Everything from opening the source to finishing the file; `compressor`
// stays with the caller so that a failure can still kill it.
int32_t RunCompression(const char* input, const char* output, int32_t level, int32_t* percent,
                       ProgressCallback callback, int32_t* kill_flag, int32_t threads,
                       std::unique_ptr<IORQCompress>& compressor) {
    WaveFormat format{};
    int32_t total_blocks = 0;
    int32_t header_bytes = 0;
    int32_t trailer_bytes = 0;
    int32_t error = 0;
    std::unique_ptr<CInputSource> source(
        CreateInputSource(input, &format, &total_blocks, &header_bytes, &trailer_bytes, &error));
    if (!source || error != 0) FailWith(error);
    // Without a size to measure (a pipe) the source reports a negative
    // trailer; recorded as such it would shrink the RIFF size of the header
    // that readers synthesise, so it counts as no trailer.
    if (trailer_bytes < 0) trailer_bytes = 0;

    compressor.reset(CreateCompressor(&error, ResolveThreadCount(threads)));
    if (!compressor) FailWith(ERROR_UNDEFINED);

    const int32_t audio_bytes = format.nBlockAlign * total_blocks;
    {
        std::vector<unsigned char> header(header_bytes > 0 ? static_cast<size_t>(header_bytes) : 0);
        Check(source->ReadHeader(header.empty() ? nullptr : header.data()));
        Check(compressor->StartToFile(output, &format, audio_bytes, level,
                                      header.empty() ? nullptr : header.data(), header_bytes));
    }

    CVLXProgressHelper progress(audio_bytes, percent, callback, kill_flag);
    int32_t remaining = audio_bytes;
    while (remaining > 0) {
        int32_t added = 0;
        Check(compressor->AddFromSource(source.get(), remaining, &added));
        // A WAV file shorter than its "data" chunk claims runs dry here.
        if (added <= 0) FailWith(ERROR_IO_READ);
        remaining -= added;
        progress.UpdateProgress(audio_bytes - remaining, false);
        if (progress.CheckKillFlag() != 0) FailWith(ERROR_USER_STOPPED_PROCESSING);
    }

    std::vector<unsigned char> trailer(trailer_bytes > 0 ? static_cast<size_t>(trailer_bytes) : 0);
    Check(source->ReadTrailer(trailer.empty() ? nullptr : trailer.data()));
    Check(compressor->Finish(trailer.empty() ? nullptr : trailer.data(), trailer_bytes,
                             trailer_bytes));
    progress.UpdateProgress(audio_bytes, true);
    return 0;
}

}  // namespace

int32_t CompressFile(const char* input, const char* output, int32_t level, int32_t* percent,
                     ProgressCallback callback, int32_t* kill_flag, int32_t threads) {
    std::unique_ptr<IORQCompress> compressor;
    const int32_t result = RunOperation([&] {
        return RunCompression(input, output, level, percent, callback, kill_flag, threads,
                              compressor);
    });
    if (result != 0 && compressor) compressor->Kill();
    return result;
}
