// Reads arbitrary bytes as a compressed audio file: every question the
// container answers, then decoding through a decompressor, and for files
// of modest length the whole-file verify, decompress and convert
// operations. The whole-file result must agree with what the decompressor
// delivered piece by piece.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "container/corq_info.h"
#include "container/decompressor_interface.h"
#include "io/error_codes.h"
#include "operations/decompressor_factory.h"
#include "operations/whole_file_operations.h"
#include "tag/file_tag.h"
#include "vlx_harness.h"
#include "wav/wave_format.h"

using vlx_fuzz::check;

namespace {

// Decoding work per input stays bounded: a damaged header may announce
// millions of blocks, each frame costing up to a few hundred thousand.
constexpr int32_t chunk_blocks = 9216;
// Tested before each GetData call in decode, so full chunks end the loop after four calls, at
// 36864 blocks.
constexpr int64_t max_decoded_blocks = 4 * 9216;
// Lower than the limit above because the whole-file operations go over the same audio several more
// times. A file of 30000 blocks is decoded in pieces but not taken further.
constexpr int64_t max_whole_file_blocks = 2 * 9216;

// Asks for far more than it checks: where an answer is dropped, the call itself is the test, as it
// must survive damaged fields.
void query_container(const char* path) {
    // Starts as a failure, so the constructor has to report success before the queries below are
    // made.
    int32_t error = -1;
    CORQInfo info(&error, path);
    if (error != ERROR_SUCCESS) {
        check(info.GetInfo(INFO_VERSION) == -1, "a refused file answers nothing");
        return;
    }
    for (int32_t id = INFO_VERSION; id <= INFO_PEAK_LEVEL; ++id) {
        info.GetInfo(id);
    }
    const InfoValue frames = info.GetInfo(INFO_TOTAL_FRAMES);
    // Probes both ends of the frame table and just beyond them. With 10 frames this asks for -1,
    // 0, 1, 9, 10 and 11; with none, frames - 1 is -1 again.
    const InfoValue probe[] = {-1, 0, 1, frames - 1, frames, frames + 1};
    for (InfoValue frame : probe) {
        for (int32_t id : {INFO_FRAME_BITRATE, INFO_SEEK_BIT, INFO_SEEK_BYTE, INFO_FRAME_BYTES,
                           INFO_FRAME_BLOCKS}) {
            info.GetInfo(id, frame);
        }
    }
    const InfoValue header_bytes = info.GetInfo(INFO_WAV_HEADER_BYTES);
    const InfoValue file_bytes = info.GetInfo(INFO_FILE_BYTES);
    // Comes before the allocation, so an absurd size is reported here instead of as a huge vector.
    // A file of 100 bytes may announce at most 144.
    check(header_bytes >= 0 && header_bytes <= file_bytes + 44, "stored header size");
    // The extra byte keeps the pointer non-null for an empty header and leaves room for the second
    // request below, which always passes a size of 1.
    std::vector<uint8_t> header(static_cast<size_t>(header_bytes) + 1);
    info.GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(header.data()), header_bytes);
    // Asks again with a size that is too small for most headers; the answer may be a refusal, but
    // nothing may be written past that size.
    info.GetInfo(INFO_WAV_HEADER_DATA, reinterpret_cast<InfoValue>(header.data()), 1);
    // A trailer of 0 or fewer bytes is none (a compression from a pipe
    // records a negative count).
    InfoValue trailer_bytes = info.GetInfo(INFO_WAV_TRAILER_BYTES);
    check(trailer_bytes <= file_bytes, "trailer size");
    if (trailer_bytes < 0) trailer_bytes = 0;
    std::vector<uint8_t> trailer(static_cast<size_t>(trailer_bytes) + 1);
    info.GetInfo(INFO_WAV_TRAILER_DATA, reinterpret_cast<InfoValue>(trailer.data()),
                 trailer_bytes);
    WaveFormat format{};
    check(info.GetInfo(INFO_WAVE_FORMAT, reinterpret_cast<InfoValue>(&format)) == 0,
          "format of a readable file");
    CFileTag* tag = reinterpret_cast<CFileTag*>(info.GetInfo(INFO_TAG_OBJECT));
    check(tag != nullptr, "a readable file has a tag object");
    check(tag->GetTagBytes() >= 0 && tag->GetTagBytes() <= file_bytes, "tag size");
    check(info.GetInfo(INFO_FILE_OBJECT) != 0, "a readable file has a file object");
}

struct Decoded {
    // The header and trailer fetches must succeed too, and a refused file leaves this false.
    bool clean = false;  // every GetData call succeeded
    int64_t range = 0;   // blocks in the decompressor's range
    std::vector<uint8_t> wav;  // header, audio, trailer
};

// Decodes up to max_decoded_blocks; `whole` tells whether that was all.
Decoded decode(const char* path, bool* whole) {
    // A refusal returns this empty result with *whole still false, which makes the caller stop.
    Decoded result;
    *whole = false;
    int32_t error = 0;
    std::unique_ptr<IORQDecompress> decompressor(CreateDecompressor(path, &error));
    if (!decompressor) {
        return result;  // refused (files before version 3930 keep error 0)
    }
    check(error == ERROR_SUCCESS, "a decompressor comes without an error");
    const InfoValue align = decompressor->GetInfo(INFO_BLOCK_ALIGN);
    const InfoValue range = decompressor->GetInfo(DECODE_RANGE_BLOCKS);
    check(align >= 1 && align <= 6, "block align of a decodable file");
    check(range >= 0, "range length");
    result.range = range;
    // Walks the ids by number, so the enumerators between these two must stay consecutive.
    for (int32_t id = DECODE_POSITION_BLOCKS; id <= DECODE_RANGE_BITRATE; ++id) {
        decompressor->GetInfo(id);
    }

    const InfoValue header_bytes = decompressor->GetInfo(INFO_WAV_HEADER_BYTES);
    check(header_bytes >= 0, "header size");
    result.wav.resize(static_cast<size_t>(header_bytes));
    bool clean = decompressor->GetInfo(INFO_WAV_HEADER_DATA,
                                       reinterpret_cast<InfoValue>(result.wav.data()),
                                       header_bytes) == 0;

    std::vector<uint8_t> buffer(static_cast<size_t>(chunk_blocks) * static_cast<size_t>(align));
    int64_t decoded = 0;
    while (decoded < range && decoded < max_decoded_blocks) {
        // The -1 makes the check below fail if GetData returns without setting the count.
        int32_t delivered = -1;
        int32_t status = decompressor->GetData(buffer.data(), chunk_blocks, &delivered);
        // A failed call does not end the loop: decoding goes on for as long as blocks arrive, and
        // the failure is only remembered. This also exercises the decoder after an error.
        if (status != 0) {
            clean = false;
        }
        check(delivered >= 0 && delivered <= chunk_blocks, "blocks delivered");
        if (delivered == 0) {
            break;
        }
        result.wav.insert(result.wav.end(), buffer.begin(),
                          buffer.begin() + static_cast<std::ptrdiff_t>(delivered) * align);
        decoded += delivered;
        decompressor->GetInfo(DECODE_POSITION_BLOCKS);
        decompressor->GetInfo(DECODE_FRAME_BITRATE);
    }
    *whole = decoded == range;
    // The trailer follows the last audio block in the WAV, so it is added only when the whole
    // range was delivered.
    if (*whole) {
        InfoValue trailer_bytes = decompressor->GetInfo(INFO_WAV_TRAILER_BYTES);
        if (trailer_bytes < 0) trailer_bytes = 0;
        size_t at = result.wav.size();
        // Grows the vector before its address is taken, since resizing may move the bytes.
        result.wav.resize(at + static_cast<size_t>(trailer_bytes));
        if (trailer_bytes > 0 &&
            decompressor->GetInfo(INFO_WAV_TRAILER_DATA,
                                  reinterpret_cast<InfoValue>(result.wav.data() + at),
                                  trailer_bytes) != 0) {
            clean = false;
        }
    }
    // Stored before the seeks below, whose outcome must not change what the caller compares.
    result.clean = clean;

    // Seeks back to the start and into the last block, then one more block.
    if (range > 0 && range <= max_decoded_blocks) {
        decompressor->Seek(0);
        decompressor->Seek(static_cast<int32_t>(range - 1));
        int32_t delivered = 0;
        // Asks for two blocks where only one is left: with a range of 10, the seek goes to block
        // 9. Delivering none is accepted, since the audio may be damaged.
        decompressor->GetData(buffer.data(), 2, &delivered);
        check(delivered <= 1, "no block past the end of the range");
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Must outlive every operation below, because its destructor deletes the input.
    vlx_fuzz::ScratchFile file("input.orq", data, size);
    query_container(file.path());

    bool whole = false;
    Decoded decoded = decode(file.path(), &whole);
    if (!whole || decoded.range > max_whole_file_blocks) {
        return 0;
    }

    int32_t percent = 0;
    int32_t kill = 0;
    // Verifying and decompressing also run on files that did not decode cleanly; their codes are
    // then ignored and only a crash or hang counts.
    const int32_t verified = VerifyFile(file.path(), &percent, nullptr, &kill);
    const std::string output = vlx_fuzz::scratch_path("output.wav");
    const int32_t restored = DecompressFile(file.path(), output.c_str(), &percent, nullptr, &kill);
    if (decoded.clean) {
        check(verified == ERROR_SUCCESS, "a file that decodes cleanly verifies");
        check(restored == ERROR_SUCCESS, "a file that decodes cleanly decompresses");
        // Compares header, audio and trailer in one go, as decode put them together in file order.
        check(vlx_fuzz::read_file(output) == decoded.wav,
              "the whole-file result is what the decompressor delivered");
    }

    // Conversion re-encodes the audio; the new file must restore the same WAV.
    const std::string converted = vlx_fuzz::scratch_path("converted.orq");
    // The test of clean comes first, so damaged audio is never converted. Conversion may fail
    // without being reported, but once it succeeds the new file has to restore the same bytes.
    if (decoded.clean && ConvertFile(file.path(), converted.c_str(), 1000, &percent, nullptr,
                                     &kill) == ERROR_SUCCESS) {
        check(DecompressFile(converted.c_str(), output.c_str(), &percent, nullptr, &kill) ==
                  ERROR_SUCCESS,
              "a converted file decompresses");
        check(vlx_fuzz::read_file(output) == decoded.wav, "conversion keeps the WAV");
    }
    // Either file may be absent, for instance when no conversion ran; remove then just fails and
    // the result is ignored.
    std::remove(output.c_str());
    std::remove(converted.c_str());
    return 0;
}
