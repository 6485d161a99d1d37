#ifndef VLX_WAV_WAV_INPUT_SOURCE_H
#define VLX_WAV_WAV_INPUT_SOURCE_H

#include <cstdint>
#include <memory>

#include "io/cio.h"
#include "wav/input_source.h"
#include "wav/wave_format.h"

// An input source over a RIFF WAVE file with PCM data. The chunk walk keeps
// every chunk in front of the audio as header bytes and everything after the
// announced audio as trailer bytes. Odd-sized chunks may or may not be
// followed by their zero pad byte; both forms parse.
//
// Construction: `error` receives 0 on success, 5000 for a null name
// or a null `format`, 1002 if the file cannot be opened ("r+b") or is not a
// PCM WAVE file (including a format whose block align comes out 0, or a
// chunk size of 2^31 or more in front of the audio), 1000 if the file ends
// before "fmt " and "data" were found. On success the outputs get the format
// rebuilt from "fmt ", the total blocks, header bytes and trailer bytes; on
// standard input from a pipe the header bytes come out -1 and the trailer
// bytes 0 or less (none).
class CWAVInputSource : public CInputSource {
public:
    CWAVInputSource(const char* name, WaveFormat* format, int32_t* total_blocks,
                    int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error);
    ~CWAVInputSource() override;

    CWAVInputSource(const CWAVInputSource&) = delete;
    CWAVInputSource& operator=(const CWAVInputSource&) = delete;

    int32_t ReadBlocks(unsigned char* buffer, int32_t blocks, int32_t* blocks_read) override;
    int32_t ReadHeader(unsigned char* buffer) override;
    int32_t ReadTrailer(unsigned char* buffer) override;

private:
    int32_t ParseHeader();
    // Reads chunk headers until `id`, skipping the other chunks; leaves the
    // size of the found chunk in `size`.
    int32_t FindChunk(const char* id, uint32_t* size);
    // Seeks over `bytes` of chunk body and notes whether a pad may follow.
    int32_t SkipChunkBody(uint32_t bytes, bool odd_chunk);

    std::unique_ptr<CIO> m_file;
    WaveFormat m_format;
    int32_t m_header_bytes;
    int32_t m_data_bytes;
    int32_t m_trailer_bytes;
    int32_t m_file_bytes;
    bool m_valid;
    // The chunk just passed had an odd size, so a zero pad byte may follow.
    bool m_pad_possible;
};

// Builds the input source for `name` (no extension is examined). Returns
// null with `error` 5000 for a null or empty name; otherwise always a new
// source, owned by the caller, whose `error` must be checked (0 = usable).
// On success the outputs are those of the CWAVInputSource constructor.
CInputSource* CreateInputSource(const char* name, WaveFormat* format, int32_t* total_blocks,
                                int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error);

#endif
