#include <cstdio>
#include <memory>
#include <vector>

#include "container/compressor_interface.h"
#include "io/output_file.h"
#include "io/same_file.h"
#include "operations/operation_failure.h"
#include "operations/whole_file_operations.h"
#include "threads/processor_count.h"
#include "wav/wav_input_source.h"
#include "wav/wave_header.h"

namespace {

// Every size and position in a compressed file is a signed 32-bit value; the
// WAV it restores must fit there too.
constexpr int64_t MAX_FILE_BYTES = 0x7FFFFFFF;

void Check(int32_t result) {
    if (result != 0) FailWith(result);
}

// Ends the operation with `code` and hands the source's reason to the caller.
[[noreturn]] void FailFromSource(int32_t code, const CInputSource* source,
                                 CompressReport* report) {
    if (report != nullptr && source != nullptr)
        std::snprintf(report->reason, sizeof report->reason, "%s", source->GetRefusalReason());
    FailWith(code);
}

void CheckSource(int32_t result, const CInputSource* source, CompressReport* report) {
    if (result != 0) FailFromSource(result, source, report);
}

[[noreturn]] void FailWithReason(int32_t code, CompressReport* report, const char* text) {
    if (report != nullptr) std::snprintf(report->reason, sizeof report->reason, "%s", text);
    FailWith(code);
}

// Everything from opening the source to finishing the file; `compressor`
// stays with the caller so that a failure can still kill it, and the
// output, which the compressor writes to, outlives it.
int32_t RunCompression(const char* input, const char* output, int32_t level, int32_t* percent,
                       ProgressCallback callback, int32_t* kill_flag, CompressReport* report,
                       int32_t threads, bool fine_progress, COutputFile& destination,
                       std::unique_ptr<IORQCompress>& compressor) {
    // Opening the output first would empty the input it is about to read.
    if (IsSameExistingFile(input, output)) FailWith(ERROR_INVALID_OUTPUT_FILE);

    WaveFormat format{};
    int32_t total_blocks = 0;
    int32_t header_bytes = 0;
    int32_t trailer_bytes = 0;
    int32_t error = 0;
    std::unique_ptr<CInputSource> source(
        CreateInputSource(input, &format, &total_blocks, &header_bytes, &trailer_bytes, &error));
    if (!source || error != 0) FailFromSource(error, source.get(), report);
    // Without a size to measure (a pipe) the source reports a negative
    // trailer; recorded as such it would shrink the RIFF size of the header
    // that readers synthesise, so it counts as no trailer.
    if (trailer_bytes < 0) trailer_bytes = 0;

    // A stream stores no header: the restored file starts with the canonical
    // one, which must fit the format with its audio and trailer.
    const bool stream = source->IsStream();
    const bool open_length = source->HasOpenLength();
    const int64_t restored_header = stream ? static_cast<int64_t>(sizeof(WaveHeader)) : 0;
    const int32_t audio_bytes = format.nBlockAlign * total_blocks;
    if (stream && !open_length && restored_header + audio_bytes > MAX_FILE_BYTES)
        FailWithReason(ERROR_INPUT_FILE_TOO_LARGE, report,
                       "WAV too large: its audio does not fit the compressed format");
    // Refused before the output exists: the creator would reject the length.
    if (!open_length && audio_bytes <= 0)
        FailWithReason(ERROR_BAD_PARAMETER, report,
                       "WAV without audio: the \"data\" chunk is empty");

    compressor.reset(CreateCompressor(&error, ResolveThreadCount(threads)));
    if (!compressor) FailWith(ERROR_UNDEFINED);

    {
        std::vector<unsigned char> header(header_bytes > 0 ? static_cast<size_t>(header_bytes) : 0);
        CheckSource(source->ReadHeader(header.empty() ? nullptr : header.data()), source.get(),
                    report);
        // The header is completed last, so even standard output needs a
        // file that can seek.
        if (output == nullptr || destination.Create(output, true) != 0)
            FailWith(ERROR_INVALID_OUTPUT_FILE);
        // A negative announced length asks for a seek table as large as the
        // format allows.
        Check(compressor->StartToIO(destination.GetIO(), &format, open_length ? -1 : audio_bytes,
                                    level, header.empty() ? nullptr : header.data(),
                                    header_bytes));
    }

    const int32_t total_steps = open_length ? static_cast<int32_t>(MAX_FILE_BYTES) : audio_bytes;
    CVLXProgressHelper progress(total_steps, percent, callback, kill_flag);
    // Whole blocks, at least one.
    const int32_t block_align = format.nBlockAlign > 0 ? format.nBlockAlign : 1;
    const int64_t piece =
        fine_progress && !open_length
            ? (audio_bytes / 100 / block_align > 0 ? audio_bytes / 100 / block_align : 1) *
                  static_cast<int64_t>(block_align)
            : 0;
    int64_t audio_read = 0;
    for (;;) {
        int64_t remaining = open_length ? 0 : audio_bytes - audio_read;
        if (!open_length && remaining <= 0) break;
        if (piece > 0 && remaining > piece) remaining = piece;
        int32_t added = 0;
        const int32_t result =
            compressor->AddFromSource(source.get(), static_cast<int32_t>(remaining), &added);
        if (result == ERROR_IO_READ) FailFromSource(result, source.get(), report);
        Check(result);
        if (added <= 0) {
            if (open_length) break;
            // A WAV file shorter than its "data" chunk claims runs dry here.
            FailFromSource(ERROR_IO_READ, source.get(), report);
        }
        audio_read += added;
        if (restored_header + audio_read > MAX_FILE_BYTES)
            FailWithReason(ERROR_ORQ_COMPRESS_TOO_MUCH_DATA, report,
                           "WAV too large: the audio on the input does not fit the compressed "
                           "format");
        progress.UpdateProgress(static_cast<int32_t>(audio_read), false);
        if (progress.CheckKillFlag() != 0) FailWith(ERROR_USER_STOPPED_PROCESSING);
    }

    std::vector<unsigned char> trailer;
    if (stream) {
        const int64_t room = MAX_FILE_BYTES - restored_header - audio_read;
        CheckSource(source->ReadStreamTrailer(&trailer, static_cast<int32_t>(room)), source.get(),
                    report);
        trailer_bytes = static_cast<int32_t>(trailer.size());
    } else {
        trailer.resize(static_cast<size_t>(trailer_bytes));
        CheckSource(source->ReadTrailer(trailer.empty() ? nullptr : trailer.data()), source.get(),
                    report);
    }
    Check(compressor->Finish(trailer.empty() ? nullptr : trailer.data(), trailer_bytes,
                             trailer_bytes));
    // Its reader measures the file in 32 bits: a file that grew past that
    // could not be opened again. The output is still the file being written
    // (the temporary one, or the spool of a pipe), whose size reads as -1
    // once it no longer fits.
    if (destination.GetIO()->GetSize() < 0)
        FailWithReason(ERROR_INPUT_FILE_TOO_LARGE, report,
                       "the compressed file grew past what the format can address");
    Check(destination.Commit());
    progress.UpdateProgress(total_steps, true);
    return 0;
}

}  // namespace

int32_t CompressFile(const char* input, const char* output, int32_t level, int32_t* percent,
                     ProgressCallback callback, int32_t* kill_flag, CompressReport* report,
                     int32_t threads, bool fine_progress) {
    if (report != nullptr) report->reason[0] = '\0';
    COutputFile destination;
    std::unique_ptr<IORQCompress> compressor;
    const int32_t result = RunOperation([&] {
        return RunCompression(input, output, level, percent, callback, kill_flag, report, threads,
                              fine_progress, destination, compressor);
    });
    if (result != 0 && compressor) compressor->Kill();
    return result;
}
