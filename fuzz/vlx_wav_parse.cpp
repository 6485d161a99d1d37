// Parses arbitrary bytes as a WAV file and reads what the source reports:
// the header, every block of the announced audio, the trailer. What comes
// back must be the file's own bytes at the places the source names.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "io/error_codes.h"
#include "vlx_harness.h"
#include "wav/wav_input_source.h"

using vlx_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlx_fuzz::ScratchFile file("input.wav", data, size);
    WaveFormat format{};
    int32_t total_blocks = 0;
    int32_t header_bytes = 0;
    int32_t trailer_bytes = 0;
    int32_t error = 0;
    std::unique_ptr<CInputSource> source(CreateInputSource(
        file.path(), &format, &total_blocks, &header_bytes, &trailer_bytes, &error));
    check(source != nullptr, "a named file always gets a source");
    if (error != ERROR_SUCCESS) {
        unsigned char byte;
        int32_t blocks_read = 0;
        check(source->ReadBlocks(&byte, 1, &blocks_read) == ERROR_UNDEFINED,
              "a failed source refuses reads");
        return 0;
    }

    const int64_t file_bytes = static_cast<int64_t>(size);
    check(format.wFormatTag == WAVE_FORMAT_PCM && format.nBlockAlign != 0, "a usable format");
    check(header_bytes >= 12 && header_bytes <= file_bytes, "the header lies inside the file");
    check(total_blocks >= 0, "block count");
    const int64_t data_bytes = static_cast<int64_t>(total_blocks) * format.nBlockAlign;
    if (trailer_bytes > 0) {
        check(header_bytes + data_bytes + trailer_bytes == file_bytes,
              "header, audio and trailer make up the file");
    }

    std::vector<unsigned char> header(static_cast<size_t>(header_bytes));
    check(source->ReadHeader(header.data()) == ERROR_SUCCESS, "header read");
    check(std::memcmp(header.data(), data, header.size()) == 0, "header bytes are the file's");

    // Pulled as the compressor does: never more than the audio still due.
    // About 1 MiB per read; block aligns reach 65535 bytes.
    const int32_t chunk_blocks = 1 + (1 << 20) / format.nBlockAlign;
    std::vector<unsigned char> buffer(static_cast<size_t>(chunk_blocks) * format.nBlockAlign);
    int64_t offset = header_bytes;
    int64_t remaining = total_blocks;
    while (remaining > 0) {
        int32_t want = remaining < chunk_blocks ? static_cast<int32_t>(remaining) : chunk_blocks;
        int32_t got = -1;
        check(source->ReadBlocks(buffer.data(), want, &got) == ERROR_SUCCESS, "block read");
        check(got >= 0 && got <= want, "block count read");
        if (got == 0) {
            break;  // the file ends before its announced audio
        }
        size_t bytes = static_cast<size_t>(got) * format.nBlockAlign;
        check(offset + static_cast<int64_t>(bytes) <= file_bytes, "blocks lie inside the file");
        check(std::memcmp(buffer.data(), data + offset, bytes) == 0, "block bytes are the file's");
        offset += static_cast<int64_t>(bytes);
        remaining -= got;
    }

    if (trailer_bytes > 0) {
        std::vector<unsigned char> trailer(static_cast<size_t>(trailer_bytes));
        check(source->ReadTrailer(trailer.data()) == ERROR_SUCCESS, "trailer read");
        check(std::memcmp(trailer.data(), data + size - trailer.size(), trailer.size()) == 0,
              "trailer bytes are the file's");
    } else {
        check(source->ReadTrailer(nullptr) == ERROR_SUCCESS, "an absent trailer reads nothing");
    }
    return 0;
}
