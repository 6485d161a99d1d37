#ifndef VLX_WAV_WAV_INPUT_SOURCE_H
#define VLX_WAV_WAV_INPUT_SOURCE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "io/cio.h"
#include "wav/input_source.h"
#include "wav/wave_format.h"

// An input source over a RIFF WAVE file of PCM audio: format tag 1, or the
// extensible record with the PCM subformat, 1 or 2 channels of 8, 16 or
// 24 bits. The chunk walk keeps every chunk in front of the audio as header
// bytes and everything after the announced audio as trailer bytes. Odd-sized
// chunks may or may not be followed by their zero pad byte; both forms parse.
//
// A regular file is measured in 64 bits. A "data" size of 2^31 or more, or
// the placeholder 0x7FFFF000 (rounded down to whole blocks, as sox writes it)
// when it is larger than the file, means the rest of the file; any other
// size larger than the file is damage.
//
// Anything else (a pipe) is read as a stream: chunks are skipped by reading
// past them, no header is stored (header bytes -1) and what follows the
// audio is fetched with ReadStreamTrailer. A "data" size of 0, the
// placeholder or 2^31 or more announces no length: the audio then runs to
// the end of the input, and the first whole block is read ahead at
// construction.
//
// Construction: `error` receives 0 on success, or
//   5000  a null name or a null `format`;
//   1002  the file cannot be opened ("r+b"), is not RIFF WAVE, is not PCM,
//         has a malformed "fmt " chunk, no channels or fewer than 8 bits,
//         a chunk size of 2^31 or more in front of the audio, or audio that
//         is not a whole number of blocks;
//   1007, 1005  PCM of another channel count or bit depth;
//   1004  a file larger than 2^31 - 1 bytes, more than the format holds;
//   1008  a stream without a length that ends before one whole block;
//   1000  the input ends before "fmt " or "data" or inside a chunk.
// Every refusal leaves its reason in GetRefusalReason. On success the
// outputs get the rebuilt format, the total blocks, header and trailer bytes.
class CWAVInputSource : public CInputSource {
public:
    CWAVInputSource(const char* name, WaveFormat* format, int32_t* total_blocks,
                    int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error);
    // Over a file object opened by the caller, and owned from here on. One
    // whose size cannot be measured is read as a stream.
    CWAVInputSource(CIO* file, WaveFormat* format, int32_t* total_blocks, int32_t* header_bytes,
                    int32_t* trailer_bytes, int32_t* error);
    ~CWAVInputSource() override;

    CWAVInputSource(const CWAVInputSource&) = delete;
    CWAVInputSource& operator=(const CWAVInputSource&) = delete;

    int32_t ReadBlocks(unsigned char* buffer, int32_t blocks, int32_t* blocks_read) override;
    int32_t ReadHeader(unsigned char* buffer) override;
    int32_t ReadTrailer(unsigned char* buffer) override;
    const char* GetRefusalReason() const override { return m_reason; }
    bool IsStream() const override { return m_stream; }
    bool HasOpenLength() const override { return m_open_length; }
    int32_t ReadStreamTrailer(std::vector<unsigned char>* bytes, int32_t limit) override;

private:
    void Initialise(int64_t file_bytes, WaveFormat* format, int32_t* total_blocks,
                    int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error);
    int32_t ParseHeader();
    int32_t ParseRiffHeader();
    int32_t ParseFormat();
    int32_t SetDataLength(uint32_t data_size);
    // Reads chunk headers until `id`, skipping the other chunks; leaves the
    // size of the found chunk in `size`.
    int32_t FindChunk(const char* id, uint32_t* size);
    // Passes over `bytes` of the body of chunk `id`; a pad may follow an odd one.
    int32_t SkipChunkBody(const char* id, uint32_t bytes, bool odd_chunk);
    // Reads `count` bytes of the body of chunk `id`; 1000 if it ends early.
    int32_t ReadChunkBody(const char* id, void* buffer, uint32_t count);
    int32_t Refuse(int32_t code, const char* text, ...) __attribute__((format(printf, 3, 4)));

    std::unique_ptr<CIO> m_file;
    WaveFormat m_format{};
    int32_t m_header_bytes = 0;
    int32_t m_data_bytes = 0;
    int32_t m_trailer_bytes = 0;
    int64_t m_file_bytes = 0;
    // Position of the walk on a regular file, for chunks that overrun it.
    int64_t m_position = 0;
    bool m_valid = false;
    // The chunk just passed had an odd size, so a zero pad byte may follow.
    bool m_pad_possible = false;
    bool m_stream = false;
    bool m_open_length = false;
    // Audio of a stream with a length that has not been handed out yet.
    int64_t m_audio_left = 0;
    // Stream bytes read but not handed out: the block read ahead, or the
    // part of a block that the end of the input cut.
    std::vector<unsigned char> m_pending;
    char m_reason[256] = {};
};

// Builds the input source for `name` (no extension is examined). Returns
// null with `error` 5000 for a null or empty name; otherwise always a new
// source, owned by the caller, whose `error` must be checked (0 = usable).
// On success the outputs are those of the CWAVInputSource constructor.
CInputSource* CreateInputSource(const char* name, WaveFormat* format, int32_t* total_blocks,
                                int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error);

#endif
