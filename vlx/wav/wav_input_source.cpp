#include "wav/wav_input_source.h"

#include <cstring>

#include "io/byte_order.h"
#include "io/error_codes.h"
#include "io/file_utils.h"
#include "io/std_lib_file_io.h"

namespace {

// Seek distances are signed 32-bit; larger chunk sizes cannot be skipped and
// would move the walk backwards.
constexpr uint32_t MAX_SKIP_BYTES = 0x7FFFFFFFu;

}  // namespace

CWAVInputSource::CWAVInputSource(const char* name, WaveFormat* format, int32_t* total_blocks,
                                 int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error)
    : m_format(),
      m_header_bytes(0),
      m_data_bytes(0),
      m_trailer_bytes(0),
      m_file_bytes(0),
      m_valid(false),
      m_pad_possible(false) {
    int32_t result = ERROR_SUCCESS;
    if (name == nullptr || format == nullptr) {
        result = ERROR_BAD_PARAMETER;
    } else {
        CStdLibFileIO* file = new CStdLibFileIO();
        m_file.reset(file);
        if (file->OpenReadOnly(name) != ERROR_SUCCESS) {
            m_file.reset();
            result = ERROR_INVALID_INPUT_FILE;
        } else {
            result = ParseHeader();
        }
    }
    if (result == ERROR_SUCCESS) {
        *format = m_format;
        if (total_blocks != nullptr) {
            *total_blocks = m_data_bytes / m_format.nBlockAlign;
        }
        if (header_bytes != nullptr) {
            *header_bytes = m_header_bytes;
        }
        if (trailer_bytes != nullptr) {
            *trailer_bytes = m_trailer_bytes;
        }
        m_valid = true;
    }
    if (error != nullptr) {
        *error = result;
    }
}

CWAVInputSource::~CWAVInputSource() {}

int32_t CWAVInputSource::SkipChunkBody(uint32_t bytes, bool odd_chunk) {
    if (bytes > MAX_SKIP_BYTES) {
        return ERROR_INVALID_INPUT_FILE;
    }
    // A skip that cannot be made (past 2 GiB, or on a pipe) leaves no chunk
    // to read next, as at the end of the file.
    if (bytes > 0 && m_file->Seek(static_cast<int32_t>(bytes), SEEK_FROM_CURRENT) != 0) {
        return ERROR_IO_READ;
    }
    m_pad_possible = odd_chunk;
    return ERROR_SUCCESS;
}

int32_t CWAVInputSource::FindChunk(const char* id, uint32_t* size) {
    for (;;) {
        unsigned char chunk[8];
        int32_t result = ReadExactly(m_file.get(), chunk, 8);
        if (result != ERROR_SUCCESS) {
            return result;
        }
        // Writers pad odd-sized chunks with one zero byte; identifiers never
        // start with zero, so the pad is recognised without seeking back.
        if (m_pad_possible && chunk[0] == 0) {
            std::memmove(chunk, chunk + 1, 7);
            result = ReadExactly(m_file.get(), chunk + 7, 1);
            if (result != ERROR_SUCCESS) {
                return result;
            }
        }
        m_pad_possible = false;
        const uint32_t chunk_bytes = GetUInt32LE(chunk + 4);
        if (std::memcmp(chunk, id, 4) == 0) {
            *size = chunk_bytes;
            return ERROR_SUCCESS;
        }
        result = SkipChunkBody(chunk_bytes, (chunk_bytes & 1) != 0);
        if (result != ERROR_SUCCESS) {
            return result;
        }
    }
}

// Walks RIFF header, chunks up to "fmt ", the format, chunks up to "data".
// Everything before the audio is the header; the audio length comes from the
// "data" size unless that reads negative (streaming writers put 0xFFFFFFFF),
// in which case the audio runs to the end of the file.
int32_t CWAVInputSource::ParseHeader() {
    m_file->Seek(0, SEEK_FROM_START);
    m_file_bytes = m_file->GetSize();
    m_pad_possible = false;

    unsigned char riff[8];
    int32_t result = ReadExactly(m_file.get(), riff, 8);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    if (std::memcmp(riff, "RIFF", 4) != 0) {
        return ERROR_INVALID_INPUT_FILE;
    }
    unsigned char wave[4];
    result = ReadExactly(m_file.get(), wave, 4);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    if (std::memcmp(wave, "WAVE", 4) != 0) {
        return ERROR_INVALID_INPUT_FILE;
    }

    uint32_t format_bytes = 0;
    result = FindChunk("fmt ", &format_bytes);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    unsigned char body[16];
    result = ReadExactly(m_file.get(), body, 16);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    if (GetUInt16LE(body) != WAVE_FORMAT_PCM) {
        return ERROR_INVALID_INPUT_FILE;
    }
    FillWaveFormat(&m_format, static_cast<int32_t>(GetUInt32LE(body + 4)), GetUInt16LE(body + 14),
                   GetUInt16LE(body + 2));
    if (format_bytes < 16 || format_bytes > MAX_SKIP_BYTES) {
        return ERROR_INVALID_INPUT_FILE;
    }
    result = SkipChunkBody(format_bytes - 16, (format_bytes & 1) != 0);
    if (result != ERROR_SUCCESS) {
        return result;
    }

    uint32_t data_size = 0;
    result = FindChunk("data", &data_size);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    m_header_bytes = m_file->Tell();
    m_data_bytes = static_cast<int32_t>(data_size);
    if (m_data_bytes < 0) {
        m_data_bytes = static_cast<int32_t>(static_cast<uint32_t>(m_file_bytes) -
                                            static_cast<uint32_t>(m_header_bytes));
    }
    // No channels, fewer than 8 bits or a 16-bit overflow of the block size.
    if (m_format.nBlockAlign == 0) {
        return ERROR_INVALID_INPUT_FILE;
    }
    if (m_data_bytes % m_format.nBlockAlign != 0) {
        return ERROR_INVALID_INPUT_FILE;
    }
    m_trailer_bytes = static_cast<int32_t>(static_cast<uint32_t>(m_file_bytes) -
                                           static_cast<uint32_t>(m_data_bytes) -
                                           static_cast<uint32_t>(m_header_bytes));
    return ERROR_SUCCESS;
}

int32_t CWAVInputSource::ReadBlocks(unsigned char* buffer, int32_t blocks, int32_t* blocks_read) {
    if (!m_valid) {
        return ERROR_UNDEFINED;
    }
    const uint32_t align = m_format.nBlockAlign;
    uint64_t wanted = blocks > 0 ? static_cast<uint64_t>(blocks) * align : 0;
    if (wanted > 0xFFFFFFFFu) {
        wanted = (0xFFFFFFFFu / align) * align;
    }
    uint32_t got = 0;
    if (m_file->Read(buffer, static_cast<uint32_t>(wanted), &got) != ERROR_SUCCESS) {
        return ERROR_IO_READ;
    }
    if (blocks_read != nullptr) {
        *blocks_read = static_cast<int32_t>(got / align);
    }
    return ERROR_SUCCESS;
}

int32_t CWAVInputSource::ReadHeader(unsigned char* buffer) {
    if (!m_valid) {
        return ERROR_UNDEFINED;
    }
    if (m_header_bytes <= 0) {
        return ERROR_SUCCESS;
    }
    const int32_t position = m_file->Tell();
    m_file->Seek(0, SEEK_FROM_START);
    const int32_t result =
        ReadExactly(m_file.get(), buffer, static_cast<uint32_t>(m_header_bytes));
    m_file->Seek(position, SEEK_FROM_START);
    return result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_UNDEFINED;
}

int32_t CWAVInputSource::ReadTrailer(unsigned char* buffer) {
    if (!m_valid) {
        return ERROR_UNDEFINED;
    }
    if (m_trailer_bytes <= 0) {
        return ERROR_SUCCESS;
    }
    const int32_t position = m_file->Tell();
    if (m_file->Seek(-m_trailer_bytes, SEEK_FROM_END) != ERROR_SUCCESS) {
        return ERROR_UNDEFINED;
    }
    const int32_t result =
        ReadExactly(m_file.get(), buffer, static_cast<uint32_t>(m_trailer_bytes));
    m_file->Seek(position, SEEK_FROM_START);
    return result == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_UNDEFINED;
}

CInputSource* CreateInputSource(const char* name, WaveFormat* format, int32_t* total_blocks,
                                int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error) {
    if (name == nullptr || name[0] == '\0') {
        if (error != nullptr) {
            *error = ERROR_BAD_PARAMETER;
        }
        return nullptr;
    }
    return new CWAVInputSource(name, format, total_blocks, header_bytes, trailer_bytes, error);
}
