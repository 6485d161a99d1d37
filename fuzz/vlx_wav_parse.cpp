// Parses arbitrary bytes as a WAV file, twice: as a named file, and as a
// stream that cannot seek (the way a pipe is read). Whatever the source
// reports must be the input's own bytes at the places it names; a refusal
// always says why.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "io/cio.h"
#include "io/error_codes.h"
#include "vlx_harness.h"
#include "wav/wav_input_source.h"

using vlx_fuzz::check;

namespace {

// The input as a pipe delivers it: in order, without position or size.
class PipeBytes : public CIO {
public:
    // The bytes are borrowed, not copied, so the fuzzer's buffer has to outlive this object.
    PipeBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int32_t Open(const char*) override { return ERROR_UNDEFINED; }
    int32_t Close() override { return ERROR_SUCCESS; }
    int32_t Read(void* buffer, uint32_t count, uint32_t* bytes_read) override {
        // Delivers the smaller of the request and what is left. With 10 bytes of input, 8 already
        // read and 4 asked for, n is 2, and the next call gives 0. m_at never passes m_size, so
        // the unsigned subtraction cannot wrap.
        const size_t n = count < m_size - m_at ? count : m_size - m_at;
        // An empty input may come with a null data pointer, which memcpy must not be given even
        // for zero bytes.
        if (n > 0) std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        *bytes_read = static_cast<uint32_t>(n);
        // The end of the input is no error: it shows only as a count below the one asked for.
        return ERROR_SUCCESS;
    }
    int32_t Write(const void*, uint32_t, uint32_t* written) override {
        *written = 0;
        return ERROR_IO_WRITE;
    }
    // Position, size and seeking all answer with an error code, so a parser reading through this
    // class has to get by on Read alone.
    int32_t Seek(int32_t, int32_t) override { return ERROR_UNDEFINED; }
    int32_t Create(const char*) override { return ERROR_UNDEFINED; }
    int32_t Delete() override { return ERROR_UNDEFINED; }
    int32_t Truncate() override { return ERROR_UNDEFINED; }
    int32_t Tell() override { return ERROR_UNDEFINED; }
    int32_t GetSize() override { return ERROR_UNDEFINED; }
    int32_t GetName(char* buffer) override {
        buffer[0] = '\0';
        return ERROR_SUCCESS;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Pulls audio as the compressor does, never more than `limit` blocks in
// all (no limit when negative), in pieces of about 1 MiB.
std::vector<unsigned char> PullAudio(CInputSource* source, const WaveFormat& format,
                                     int64_t limit) {
    // The added 1 keeps the piece at one block or more whatever the block size. For 4-byte blocks
    // it is 1 + 262144 = 262145 blocks, or 1048580 bytes.
    const int32_t chunk_blocks = 1 + (1 << 20) / format.nBlockAlign;
    std::vector<unsigned char> buffer(static_cast<size_t>(chunk_blocks) * format.nBlockAlign);
    std::vector<unsigned char> audio;
    // A positive limit counts down to 0 and ends the loop; a negative one never changes, so only a
    // read of zero blocks ends it.
    while (limit != 0) {
        const int32_t want =
            limit > 0 && limit < chunk_blocks ? static_cast<int32_t>(limit) : chunk_blocks;
        // Starts at a value the check below rejects, so a read that reports success without
        // storing a count is caught.
        int32_t got = -1;
        check(source->ReadBlocks(buffer.data(), want, &got) == ERROR_SUCCESS, "block read");
        check(got >= 0 && got <= want, "block count read");
        if (got == 0) break;  // the input ends before its announced audio
        audio.insert(audio.end(), buffer.begin(), buffer.begin() + got * format.nBlockAlign);
        // got is at most want, and want at most limit, so the count cannot fall below 0 and turn
        // into "no limit".
        if (limit > 0) limit -= got;
    }
    return audio;
}

void ParseAsFile(const uint8_t* data, size_t size) {
    vlx_fuzz::ScratchFile file("input.wav", data, size);
    WaveFormat format{};
    int32_t total_blocks = 0;
    int32_t header_bytes = 0;
    int32_t trailer_bytes = 0;
    int32_t error = 0;
    std::unique_ptr<CInputSource> source(CreateInputSource(
        file.path(), &format, &total_blocks, &header_bytes, &trailer_bytes, &error));
    check(source != nullptr, "a named file always gets a source");
    // A refused file still yields a source object, which has to turn down reads and hold a reason.
    // Nothing below applies to it, as the format and sizes describe no audio.
    if (error != ERROR_SUCCESS) {
        unsigned char byte;
        int32_t blocks_read = 0;
        check(source->ReadBlocks(&byte, 1, &blocks_read) == ERROR_UNDEFINED,
              "a failed source refuses reads");
        check(source->GetRefusalReason()[0] != '\0', "a refusal says why");
        return;
    }
    check(!source->IsStream() && !source->HasOpenLength(), "a file is no stream");

    const int64_t file_bytes = static_cast<int64_t>(size);
    check(format.wFormatTag == WAVE_FORMAT_PCM && format.nBlockAlign != 0, "a usable format");
    // The lower bound is the 12 bytes of RIFF, size and WAVE. It also keeps the look 8 bytes back
    // from the audio, further down, inside the input.
    check(header_bytes >= 12 && header_bytes <= file_bytes, "the header lies inside the file");
    check(total_blocks >= 0, "block count");
    // Widened before multiplying, since a block count near the 32-bit limit times the block size
    // would overflow.
    const int64_t data_bytes = static_cast<int64_t>(total_blocks) * format.nBlockAlign;
    check(header_bytes + data_bytes + trailer_bytes == file_bytes,
          "header, audio and trailer make up the file");
    // A chunk's id and length take the 8 bytes before its contents: with a 44-byte header, "data"
    // stands at offset 36.
    check(std::memcmp(data + header_bytes - 8, "data", 4) == 0, "the audio follows \"data\"");

    std::vector<unsigned char> header(static_cast<size_t>(header_bytes));
    check(source->ReadHeader(header.data()) == ERROR_SUCCESS, "header read");
    check(std::memcmp(header.data(), data, header.size()) == 0, "header bytes are the file's");

    const std::vector<unsigned char> audio = PullAudio(source.get(), format, total_blocks);
    check(static_cast<int64_t>(audio.size()) == data_bytes, "all announced audio is there");
    check(std::memcmp(audio.data(), data + header_bytes, audio.size()) == 0,
          "block bytes are the file's");

    if (trailer_bytes > 0) {
        std::vector<unsigned char> trailer(static_cast<size_t>(trailer_bytes));
        check(source->ReadTrailer(trailer.data()) == ERROR_SUCCESS, "trailer read");
        check(std::memcmp(trailer.data(), data + size - trailer.size(), trailer.size()) == 0,
              "trailer bytes are the file's");
    } else {
        // The null buffer makes the point: with no trailer, the source must succeed without
        // storing a byte.
        check(source->ReadTrailer(nullptr) == ERROR_SUCCESS, "an absent trailer reads nothing");
    }
}

void ParseAsStream(const uint8_t* data, size_t size) {
    WaveFormat format{};
    // The -5 here and in trailer_bytes is a value no check below accepts, so an output the source
    // forgot to set is noticed.
    int32_t total_blocks = -5;
    int32_t header_bytes = 0;
    int32_t trailer_bytes = -5;
    int32_t error = 0;
    CWAVInputSource source(new PipeBytes(data, size), &format, &total_blocks, &header_bytes,
                           &trailer_bytes, &error);
    if (error != ERROR_SUCCESS) {
        check(source.GetRefusalReason()[0] != '\0', "a refusal says why");
        return;
    }
    check(source.IsStream(), "a stream");
    check(header_bytes == -1 && trailer_bytes == 0, "a stream stores no header and no trailer");
    check(format.wFormatTag == WAVE_FORMAT_PCM && format.nBlockAlign != 0, "a usable format");
    const bool open = source.HasOpenLength();
    // An open length is announced as 0 blocks, so a stream of known length must announce at least
    // one.
    check(open ? total_blocks == 0 : total_blocks > 0, "the announced length");

    const std::vector<unsigned char> audio =
        PullAudio(&source, format, open ? -1 : static_cast<int64_t>(total_blocks));
    std::vector<unsigned char> trailer;
    // Has to follow the audio: a stream only moves forward, and the trailer is whatever remains
    // after the last block taken.
    check(source.ReadStreamTrailer(&trailer, 0x7FFFFFFF) == ERROR_SUCCESS, "trailer read");
    // A stream reports no header size, so positions are counted back from the end of the input.
    // With 1000 bytes, 900 of audio and 56 of trailer, the audio starts at 44 and "data" at 36.
    const size_t rest = audio.size() + trailer.size();
    // 20 is the 12-byte RIFF/WAVE start plus the 8-byte head of the data chunk; it also keeps the
    // unsigned offsets below from wrapping.
    check(rest + 20 <= size, "audio and trailer follow a header");
    check(std::memcmp(data + size - rest - 8, "data", 4) == 0, "the audio follows \"data\"");
    check(std::memcmp(audio.data(), data + size - rest, audio.size()) == 0,
          "block bytes are the input's");
    check(std::memcmp(trailer.data(), data + size - trailer.size(), trailer.size()) == 0,
          "trailer bytes are the input's");
    const int64_t announced = static_cast<int64_t>(total_blocks) * format.nBlockAlign;
    if (open) {
        // Bytes too few for a whole block are left over as the trailer: 10 bytes of 4-byte blocks
        // give 8 of audio and 2 of trailer.
        check(!audio.empty() && trailer.size() < format.nBlockAlign,
              "an open length takes every whole block");
    } else if (static_cast<int64_t>(audio.size()) < announced) {
        // Ending early is not a parse error, as the length was announced before the audio was
        // read. The source records it as a reason instead, and at most part of a block can be
        // left.
        check(trailer.size() < format.nBlockAlign && source.GetRefusalReason()[0] != '\0',
              "a stream that ran dry says so");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A refusal here only returns from ParseAsFile, so the same bytes are still tried as a stream.
    ParseAsFile(data, size);
    ParseAsStream(data, size);
    return 0;
}
