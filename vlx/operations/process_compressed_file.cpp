/*
 * Decodes a compressed file in pieces and, depending on the mode, writes it as a WAV file, feeds
 * it to a new compressor or just checks that it decodes. The public functions pick the mode and go
 * through ProcessCompressedFile, which owns the output file and the compressor and turns failures
 * into result codes. Process works in a fixed order: refuse an output that is also an input, open
 * the decompressor, start the output, loop over the blocks, append trailer and tag, commit. The
 * helpers report errors by throwing, so a failed step skips the commit.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "container/compressed_format.h"
#include "container/compressor_interface.h"
#include "container/decompressor_interface.h"
#include "io/file_utils.h"
#include "io/output_file.h"
#include "io/same_file.h"
#include "io/standard_input_spool.h"
#include "io/std_lib_file_io.h"
#include "link/image_link.h"
#include "operations/decompressor_factory.h"
#include "operations/frame_workers.h"
#include "operations/operation_failure.h"
#include "operations/whole_file_operations.h"
#include "tag/file_tag.h"
#include "threads/processor_count.h"
#include "wav/wave_format.h"

namespace {

void Check(int32_t result) {
    if (result != 0) FailWith(result);
}

std::vector<unsigned char> Allocate(int64_t bytes) {
    // A negative size is refused first, because the cast to size_t would make it huge.
    if (bytes < 0) FailWith(ERROR_INSUFFICIENT_MEMORY);
    try {
        return std::vector<unsigned char>(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        FailWith(ERROR_INSUFFICIENT_MEMORY);
    }
}

void WriteAll(CIO* output, const unsigned char* bytes, int32_t count) {
    if (count <= 0) return;
    uint32_t written = 0;
    // A short write counts as a failure even when Write itself returns 0.
    if (output->Write(bytes, static_cast<uint32_t>(count), &written) != 0 ||
        written != static_cast<uint32_t>(count))
        FailWith(ERROR_IO_WRITE);
}

// Copies the last `tag_bytes` of `file` to `destination`.
void ReadTagBytes(CIO* file, unsigned char* destination, int32_t tag_bytes) {
    if (file == nullptr) FailWith(ERROR_UNDEFINED);
    // The file object may be the decompressor's own, so its position is put back after the read.
    const int32_t remembered = file->Tell();
    Check(file->Seek(-tag_bytes, SEEK_FROM_END));
    Check(ReadExactly(file, destination, static_cast<uint32_t>(tag_bytes)));
    file->Seek(remembered, SEEK_FROM_START);
}

// The output may be neither the input nor, for a link file, the image it
// names: opening it for writing would destroy what is about to be read.
bool OutputIsAnInput(const char* input, const char* output_name) {
    if (IsSameExistingFile(input, output_name)) return true;
    if (!IsLinkFileName(input)) return false;
    const CImageLink link(input);
    return IsSameExistingFile(link.GetImageFileName(), output_name);
}

bool IsStandardInputName(const char* name) {
    return std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdin") == 0;
}

// Fails by throwing as well as by return value, so it has to run inside RunOperation. destination
// and compressor belong to the caller and are filled in here as the mode needs them.
int32_t Process(const char* input, const char* output_name, int32_t mode, int32_t level,
                int32_t* percent, ProgressCallback callback, int32_t* kill_flag, int32_t threads,
                COutputFile& destination, std::unique_ptr<IORQCompress>& compressor) {
    if (input == nullptr || percent == nullptr || kill_flag == nullptr)
        return ERROR_INVALID_FUNCTION_PARAMETER;
    // Must come before destination.Create below. Verifying has no output to compare.
    if (mode != PROCESS_VERIFY && OutputIsAnInput(input, output_name))
        FailWith(ERROR_INVALID_OUTPUT_FILE);
    // The reader seeks (seek table, tag, trailer), which a pipe cannot.
    if (IsStandardInputName(input)) Check(SpoolStandardInput());

    int32_t error = 0;
    std::unique_ptr<IORQDecompress> decompressor(CreateDecompressor(input, &error));
    // A file too old to decode gives null with error 0, which FailWith turns into -1.
    if (!decompressor || error != 0) FailWith(error);
    threads = ResolveThreadCount(threads);
    decompressor = WithFrameWorkers(std::move(decompressor), input, threads);

    WaveFormat format{};
    Check(static_cast<int32_t>(
        decompressor->GetInfo(INFO_WAVE_FORMAT, reinterpret_cast<InfoValue>(&format))));
    const int32_t header_bytes = static_cast<int32_t>(decompressor->GetInfo(INFO_WAV_HEADER_BYTES));
    std::vector<unsigned char> header = Allocate(header_bytes);
    Check(static_cast<int32_t>(decompressor->GetInfo(
        INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(header.data()), header_bytes)));

    const int32_t block_align = static_cast<int32_t>(decompressor->GetInfo(INFO_BLOCK_ALIGN));
    const int32_t blocks_to_produce =
        static_cast<int32_t>(decompressor->GetInfo(DECODE_RANGE_BLOCKS));

    CIO* output = nullptr;
    if (mode == PROCESS_DECOMPRESS) {
        // A WAV file is written front to back, so standard output stays a
        // plain stream.
        if (output_name == nullptr || destination.Create(output_name, false) != 0)
            FailWith(ERROR_UNDEFINED);
        output = destination.GetIO();
        Check(WriteExactly(output, header.data(), static_cast<uint32_t>(header_bytes)));
    } else if (mode == PROCESS_CONVERT) {
        // Tested before Create, so a file already at this version and level is skipped without
        // touching the output name.
        if (decompressor->GetInfo(INFO_VERSION) == FILE_VERSION_WRITTEN &&
            decompressor->GetInfo(INFO_COMPRESSION_LEVEL) == level)
            FailWith(ERROR_SKIPPED);
        compressor.reset(CreateCompressor(&error, threads));
        if (!compressor) FailWith(error);
        if (output_name == nullptr || destination.Create(output_name, true) != 0)
            FailWith(ERROR_INVALID_OUTPUT_FILE);
        Check(compressor->StartToIO(destination.GetIO(), &format, blocks_to_produce * block_align,
                                    level, header.data(), header_bytes));
    }

    // One buffer serves every request; with 4-byte blocks it takes 4 x 9216 = 36,864 bytes.
    std::vector<unsigned char> blocks =
        Allocate(static_cast<int64_t>(block_align) * BLOCKS_PER_REQUEST);
    int32_t remaining = blocks_to_produce;
    // Rounds down: 20,000 blocks make 2 steps, though the loop needs at least 3 requests (9216,
    // 9216 and 1568 blocks). The first update in the loop then reports (1 - 0.5) / 2, or 25,000.
    const int32_t total_steps = remaining / BLOCKS_PER_REQUEST;
    CVLXProgressHelper progress(total_steps, percent, callback, kill_flag);
    while (remaining >= 1) {
        int32_t delivered = 0;
        // Whatever code the decoder gives, the caller sees a checksum error.
        if (decompressor->GetData(blocks.data(), BLOCKS_PER_REQUEST, &delivered) != 0)
            FailWith(ERROR_INVALID_CHECKSUM);
        // A decoder that stops delivering before the range is done would
        // otherwise be asked again forever.
        if (delivered <= 0 || delivered > BLOCKS_PER_REQUEST) FailWith(ERROR_INVALID_CHECKSUM);
        const int32_t bytes = delivered * block_align;
        // Verifying matches neither test: the decoded blocks are dropped and only the result of
        // GetData counts.
        if (mode == PROCESS_DECOMPRESS) WriteAll(output, blocks.data(), bytes);
        if (mode == PROCESS_CONVERT) Check(compressor->AddData(blocks.data(), bytes));
        remaining -= delivered;
        progress.UpdateProgress(-1, false);
        // Checked once per request, so a stop or pause takes effect between requests; a pause
        // sleeps inside CheckKillFlag.
        if (progress.CheckKillFlag() != 0) FailWith(ERROR_USER_STOPPED_PROCESSING);
    }

    int32_t trailer_bytes = static_cast<int32_t>(decompressor->GetInfo(INFO_WAV_TRAILER_BYTES));
    if (trailer_bytes < 0) trailer_bytes = 0;
    if (mode == PROCESS_DECOMPRESS) {
        if (trailer_bytes >= 1) {
            std::vector<unsigned char> trailer = Allocate(trailer_bytes);
            Check(static_cast<int32_t>(decompressor->GetInfo(
                INFO_WAV_TRAILER_DATA, reinterpret_cast<InfoValue>(trailer.data()), trailer_bytes)));
            WriteAll(output, trailer.data(), trailer_bytes);
        }
        // Reached only after header, blocks and trailer are written; an earlier failure unwinds
        // with the file uncommitted.
        Check(destination.Commit());
    } else if (mode == PROCESS_CONVERT) {
        CFileTag* tag = reinterpret_cast<CFileTag*>(decompressor->GetInfo(INFO_TAG_OBJECT));
        const int32_t tag_bytes = tag ? tag->GetTagBytes() : 0;
        // The trailer comes first and the tag after it: with 20 trailer and 100 tag bytes, tail
        // holds 120, the tag starts at offset 20, and Finish is given 120 and 20. The sum is
        // 64-bit so that two large sizes cannot overflow it.
        const int64_t extra = static_cast<int64_t>(tag_bytes) + trailer_bytes;
        if (extra >= 1) {
            std::vector<unsigned char> tail = Allocate(extra);
            Check(static_cast<int32_t>(decompressor->GetInfo(
                INFO_WAV_TRAILER_DATA, reinterpret_cast<InfoValue>(tail.data()),
                static_cast<InfoValue>(extra))));
            if (tag_bytes >= 1) {
                // A link file's tag ends the link file, not the image.
                if (IsLinkFileName(input)) {
                    // A separate handle is needed, because the decompressor was opened on the
                    // image.
                    CStdLibFileIO link;
                    if (link.OpenReadOnly(input) != 0) FailWith(ERROR_IO_READ);
                    ReadTagBytes(&link, tail.data() + trailer_bytes, tag_bytes);
                } else {
                    CIO* file = reinterpret_cast<CIO*>(decompressor->GetInfo(INFO_FILE_OBJECT));
                    ReadTagBytes(file, tail.data() + trailer_bytes, tag_bytes);
                }
            }
            Check(compressor->Finish(tail.data(), static_cast<int32_t>(extra), trailer_bytes));
        } else {
            Check(compressor->Finish(nullptr, 0, 0));
        }
        // Has to follow Finish, as the compressor writes to destination.
        Check(destination.Commit());
    }
    // Forced, so the callback gets a last value even when it moved by less than 1,000.
    progress.UpdateProgress(total_steps, true);
    return 0;
}

}  // namespace

int32_t ProcessCompressedFile(const char* input, const char* output, int32_t mode, int32_t level,
                              int32_t* percent, ProgressCallback callback, int32_t* kill_flag,
                              int32_t threads) {
    // The compressor outlives the decompressor inside Process so that the
    // output is closed last, after everything that reads the input; the
    // output file, which the compressor writes to, outlives both.
    COutputFile destination;
    std::unique_ptr<IORQCompress> compressor;
    return RunOperation([&] {
        return Process(input, output, mode, level, percent, callback, kill_flag, threads,
                       destination, compressor);
    });
}

int32_t DecompressFile(const char* input, const char* output, int32_t* percent,
                       ProgressCallback callback, int32_t* kill_flag, int32_t threads) {
    // A missing output name turns this into a verify. The level is read only when converting, so
    // -1 is just a filler.
    return ProcessCompressedFile(input, output, output ? PROCESS_DECOMPRESS : PROCESS_VERIFY, -1,
                                 percent, callback, kill_flag, threads);
}

int32_t VerifyFile(const char* input, int32_t* percent, ProgressCallback callback,
                   int32_t* kill_flag, int32_t threads) {
    return ProcessCompressedFile(input, nullptr, PROCESS_VERIFY, -1, percent, callback, kill_flag,
                                 threads);
}

int32_t ConvertFile(const char* input, const char* output, int32_t level, int32_t* percent,
                    ProgressCallback callback, int32_t* kill_flag, int32_t threads) {
    return ProcessCompressedFile(input, output, PROCESS_CONVERT, level, percent, callback,
                                 kill_flag, threads);
}
