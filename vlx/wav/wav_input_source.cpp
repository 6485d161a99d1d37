/*
 * Walks the chunks of a RIFF WAVE input up to its audio, then hands out the audio in whole blocks
 * and the bytes around it on request. Both constructors end in Initialise, which runs the parse
 * and marks the source valid; until then the read methods return ERROR_UNDEFINED. A negative
 * measured size selects stream mode, where nothing seeks and m_pending carries bytes from one call
 * to the next. The parse leaves the input at the first audio byte, or one block further with that
 * block in m_pending, so ReadBlocks simply continues from there. ReadStreamTrailer takes whatever
 * is left, so it must follow the last ReadBlocks.
 */
#include "wav/wav_input_source.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/byte_order.h"
#include "io/error_codes.h"
#include "io/file_size.h"
#include "io/file_utils.h"
#include "io/std_lib_file_io.h"
#include "wav/format_chunk.h"

namespace {

// Seek distances are signed 32-bit; larger chunk sizes cannot be skipped and
// would move the walk backwards.
constexpr uint32_t MAX_SKIP_BYTES = 0x7FFFFFFFu;
// What the compressed format can place and read back: every size and
// position in it is a signed 32-bit value.
constexpr int64_t MAX_FILE_BYTES = 0x7FFFFFFF;
// sox writes this "data" size, rounded down to whole blocks, when it cannot
// seek back to write the real one.
constexpr uint32_t PLACEHOLDER_DATA_BYTES = 0x7FFFF000u;

// Dividing first rounds down to whole blocks: an align of 6 turns 2147479552 into 2147479548,
// while 4 leaves it unchanged. `align` must not be zero.
bool IsPlaceholder(uint32_t data_size, uint32_t align) {
    return data_size == PLACEHOLDER_DATA_BYTES / align * align;
}
constexpr uint32_t STREAM_PIECE_BYTES = 65536;

}  // namespace

CWAVInputSource::CWAVInputSource(const char* name, WaveFormat* format, int32_t* total_blocks,
                                 int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error) {
    if (name == nullptr) {
        // Clears the local pointer, which sends Initialise into its ERROR_BAD_PARAMETER branch;
        // the caller's record stays untouched.
        format = nullptr;  // refused as a bad parameter
    } else if (format != nullptr) {
        CStdLibFileIO* file = new CStdLibFileIO();
        m_file.reset(file);
        if (file->OpenReadOnly(name) != ERROR_SUCCESS) {
            // The empty m_file is what makes Initialise report ERROR_INVALID_INPUT_FILE, so the
            // code returned by Refuse is not needed here, just its text.
            m_file.reset();
            Refuse(ERROR_INVALID_INPUT_FILE, "cannot open the file");
        }
    }
    Initialise(MeasureRegularFileBytes(name), format, total_blocks, header_bytes, trailer_bytes,
               error);
}

CWAVInputSource::CWAVInputSource(CIO* file, WaveFormat* format, int32_t* total_blocks,
                                 int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error)
    : m_file(file) {
    Initialise(file != nullptr ? file->GetSize() : -1, format, total_blocks, header_bytes,
               trailer_bytes, error);
}

CWAVInputSource::~CWAVInputSource() {}

// The format and the counts are written on success alone, so a caller's values survive a refusal;
// `error` is set either way. Each output except `format` may be null.
void CWAVInputSource::Initialise(int64_t file_bytes, WaveFormat* format, int32_t* total_blocks,
                                 int32_t* header_bytes, int32_t* trailer_bytes, int32_t* error) {
    int32_t result = ERROR_SUCCESS;
    if (format == nullptr) {
        result = ERROR_BAD_PARAMETER;
    } else if (!m_file) {
        result = ERROR_INVALID_INPUT_FILE;
    } else {
        // Both must be set before the parse: m_stream decides between seeking and reading past a
        // chunk, and m_file_bytes bounds the seeks.
        m_file_bytes = file_bytes;
        m_stream = file_bytes < 0;
        result = ParseHeader();
    }
    if (result == ERROR_SUCCESS) {
        *format = m_format;
        // The division is exact because SetDataLength refuses a partial block; a stream of open
        // length gives 0.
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
        m_reason[0] = '\0';
    }
    if (error != nullptr) {
        *error = result;
    }
}

// Returns `code` unchanged so that a caller can store the reason and return in one statement.
// Longer text is cut to fit m_reason with its terminator. m_valid is not touched, so a failed read
// later on does not invalidate the source.
int32_t CWAVInputSource::Refuse(int32_t code, const char* text, ...) {
    va_list arguments;
    va_start(arguments, text);
    std::vsnprintf(m_reason, sizeof m_reason, text, arguments);
    va_end(arguments);
    return code;
}

int32_t CWAVInputSource::ReadChunkBody(const char* id, void* buffer, uint32_t count) {
    const int32_t result = ReadExactly(m_file.get(), buffer, count);
    if (result != ERROR_SUCCESS) {
        return Refuse(result, "damaged WAV: the file ends inside the chunk \"%.4s\"", id);
    }
    m_position += count;
    return ERROR_SUCCESS;
}

int32_t CWAVInputSource::SkipChunkBody(const char* id, uint32_t bytes, bool odd_chunk) {
    if (bytes > MAX_SKIP_BYTES) {
        return Refuse(ERROR_INVALID_INPUT_FILE, "damaged WAV: the chunk \"%.4s\" claims %u bytes",
                      id, bytes);
    }
    // Reading goes through a small buffer, so a large chunk costs no memory: 10000 bytes pass as
    // 4096, 4096 and 1808. ReadChunkBody advances m_position here; the seeking branch does it
    // itself.
    if (m_stream) {
        unsigned char piece[4096];
        for (uint32_t left = bytes; left > 0;) {
            const uint32_t n = left < sizeof piece ? left : static_cast<uint32_t>(sizeof piece);
            const int32_t result = ReadChunkBody(id, piece, n);
            if (result != ERROR_SUCCESS) {
                return result;
            }
            left -= n;
        }
    } else if (bytes > 0) {
        // A chunk that runs past the end leaves no chunk to read next.
        if (m_position + bytes > m_file_bytes ||
            m_file->Seek(static_cast<int32_t>(bytes), SEEK_FROM_CURRENT) != 0) {
            return Refuse(ERROR_IO_READ, "damaged WAV: the file ends inside the chunk \"%.4s\"",
                          id);
        }
        m_position += bytes;
    }
    // Set even when `bytes` is 0, since a body already read in full can still be followed by a
    // pad. FindChunk uses the flag for the next chunk header and clears it.
    m_pad_possible = odd_chunk;
    return ERROR_SUCCESS;
}

// On success the input stands at the first byte of the chunk's body. Every pass consumes at least
// eight bytes, so the loop ends at the latest with the input.
int32_t CWAVInputSource::FindChunk(const char* id, uint32_t* size) {
    for (;;) {
        unsigned char chunk[8];
        int32_t result = ReadExactly(m_file.get(), chunk, 8);
        // Writers pad odd-sized chunks with one zero byte; identifiers never
        // start with zero, so the pad is recognised without seeking back.
        if (result == ERROR_SUCCESS && m_pad_possible && chunk[0] == 0) {
            // The eight bytes were the pad and seven bytes of the real header: shift those down
            // and fetch the missing last byte of the size. The pad is counted here and the
            // header's eight bytes below, nine in all.
            std::memmove(chunk, chunk + 1, 7);
            result = ReadExactly(m_file.get(), chunk + 7, 1);
            m_position++;
        }
        if (result != ERROR_SUCCESS) {
            return Refuse(result, "damaged WAV: the file ends before the chunk \"%.4s\"", id);
        }
        m_position += 8;
        m_pad_possible = false;
        const uint32_t chunk_bytes = GetUInt32LE(chunk + 4);
        if (std::memcmp(chunk, id, 4) == 0) {
            *size = chunk_bytes;
            return ERROR_SUCCESS;
        }
        // The identifier ends up in messages, so bytes outside printable ASCII become '?': 'a',
        // 'b', 0x01, 'c' reads "ab?c". The fifth byte stays zero as terminator.
        char found[5] = {};
        for (int i = 0; i < 4; i++) {
            const unsigned char c = chunk[i];
            found[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        result = SkipChunkBody(found, chunk_bytes, (chunk_bytes & 1) != 0);
        if (result != ERROR_SUCCESS) {
            return result;
        }
    }
}

// The size field in bytes 4 to 7 is read but not used; the walk relies on the measured file size
// and the chunk sizes instead.
int32_t CWAVInputSource::ParseRiffHeader() {
    unsigned char riff[12];
    int32_t result = ReadExactly(m_file.get(), riff, 8);
    if (result == ERROR_SUCCESS && std::memcmp(riff, "RIFF", 4) != 0) {
        result = ERROR_INVALID_INPUT_FILE;
    }
    if (result == ERROR_SUCCESS) {
        result = ReadExactly(m_file.get(), riff + 8, 4);
    }
    if (result == ERROR_SUCCESS && std::memcmp(riff + 8, "WAVE", 4) != 0) {
        result = ERROR_INVALID_INPUT_FILE;
    }
    if (result != ERROR_SUCCESS) {
        return Refuse(result, "not a WAV file (no RIFF/WAVE header)");
    }
    // These reads bypass ReadChunkBody, so the position is set here by hand.
    m_position = 12;
    return ERROR_SUCCESS;
}

int32_t CWAVInputSource::ParseFormat() {
    uint32_t format_bytes = 0;
    int32_t result = FindChunk("fmt ", &format_bytes);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    unsigned char body[EXTENSIBLE_BODY_BYTES];
    result = ReadChunkBody("fmt ", body, FORMAT_BODY_BYTES);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    // Counts the body bytes already read, so that the skip at the end passes over just the
    // remainder.
    uint32_t consumed = FORMAT_BODY_BYTES;
    if (NeedsExtension(body, format_bytes)) {
        result = ReadChunkBody("fmt ", body + FORMAT_BODY_BYTES,
                               EXTENSIBLE_BODY_BYTES - FORMAT_BODY_BYTES);
        if (result != ERROR_SUCCESS) {
            return result;
        }
        consumed = EXTENSIBLE_BODY_BYTES;
    }
    // Receives the reason buffer itself, so its failure is returned without a call to Refuse.
    result = ReadFormatChunk(body, format_bytes, &m_format, m_reason, sizeof m_reason);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    // Tested on the full size, because the remainder could slip under the limit of SkipChunkBody:
    // 0x80000005 less 16 is 0x7FFFFFF5. The unsigned subtraction below needs format_bytes to be no
    // smaller than `consumed`.
    if (format_bytes > MAX_SKIP_BYTES) {
        return Refuse(ERROR_INVALID_INPUT_FILE,
                      "damaged WAV: the chunk \"fmt \" claims %u bytes", format_bytes);
    }
    return SkipChunkBody("fmt ", format_bytes - consumed, (format_bytes & 1) != 0);
}

// Walks RIFF header, chunks up to "fmt ", the format, chunks up to "data".
// Everything before the audio is the header.
int32_t CWAVInputSource::ParseHeader() {
    // A file object from the caller may stand anywhere, and m_position counts from the start of
    // the file. A stream is parsed from where it stands.
    if (!m_stream) {
        m_file->Seek(0, SEEK_FROM_START);
    }
    m_pad_possible = false;
    int32_t result = ParseRiffHeader();
    if (result == ERROR_SUCCESS) {
        result = ParseFormat();
    }
    // Checked once the format is known, so that an unsupported file says so
    // whatever its size; a walk that fails past 2 GiB is the size's fault.
    if ((result == ERROR_SUCCESS || result == ERROR_IO_READ) && m_file_bytes > MAX_FILE_BYTES) {
        return Refuse(ERROR_INPUT_FILE_TOO_LARGE,
                      "WAV too large: %lld bytes (the compressed format holds at most %lld)",
                      static_cast<long long>(m_file_bytes),
                      static_cast<long long>(MAX_FILE_BYTES));
    }
    // From here a regular file is known to be at most 2^31 - 1 bytes, which keeps the 32-bit casts
    // in SetDataLength in range.
    if (result != ERROR_SUCCESS) {
        return result;
    }
    uint32_t data_size = 0;
    result = FindChunk("data", &data_size);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    return SetDataLength(data_size);
}

// Settles where the audio ends. With a 44-byte header in a 1044-byte file, 1000 bytes are present:
// a size of 800 leaves a trailer of 200, 0xFFFFFFFF is taken as 1000, and 1200 is refused. A size
// of 0 means open length for a stream, but no audio and a 1000-byte trailer for a regular file.
int32_t CWAVInputSource::SetDataLength(uint32_t data_size) {
    const uint32_t align = m_format.nBlockAlign;
    if (m_stream) {
        m_header_bytes = -1;
        m_trailer_bytes = 0;
        m_open_length = data_size == 0 || IsPlaceholder(data_size, align) ||
                        data_size > static_cast<uint32_t>(MAX_FILE_BYTES);
        if (m_open_length) {
            m_data_bytes = 0;
            // One block is read ahead to find out whether there is any audio, as no size tells. It
            // cannot be put back, so ReadBlocks delivers it from m_pending first.
            m_pending.resize(align);
            uint32_t got = 0;
            if (m_file->Read(m_pending.data(), align, &got) != ERROR_SUCCESS) {
                return Refuse(ERROR_IO_READ, "damaged WAV: cannot read the audio");
            }
            if (got < align) {
                return Refuse(ERROR_INPUT_FILE_TOO_SMALL,
                              "WAV without audio: the input ends before one whole block");
            }
            return ERROR_SUCCESS;
        }
    } else {
        m_header_bytes = static_cast<int32_t>(m_position);
        const int64_t present = m_file_bytes - m_position;
        if (data_size > static_cast<uint32_t>(MAX_FILE_BYTES) ||
            (IsPlaceholder(data_size, align) && data_size > present)) {
            data_size = static_cast<uint32_t>(present);
        } else if (data_size > present) {
            return Refuse(ERROR_IO_READ,
                          "damaged WAV: the file ends inside the chunk \"data\" (%u bytes "
                          "announced, %lld present)",
                          data_size, static_cast<long long>(present));
        }
    }
    // Also covers a size replaced by the bytes present: 1001 bytes in 4-byte blocks are refused,
    // not rounded down.
    if (data_size % align != 0) {
        return Refuse(ERROR_INVALID_INPUT_FILE,
                      "damaged WAV: %u bytes of audio are not a whole number of %u-byte blocks",
                      data_size, align);
    }
    m_data_bytes = static_cast<int32_t>(data_size);
    m_audio_left = data_size;
    if (!m_stream) {
        // Cannot go negative, because data_size was held to the bytes present.
        m_trailer_bytes = static_cast<int32_t>(m_file_bytes - m_data_bytes - m_header_bytes);
    }
    return ERROR_SUCCESS;
}

// For a regular file nothing here stops at the end of the audio; the caller keeps to the reported
// total blocks, or it would receive trailer bytes as audio.
int32_t CWAVInputSource::ReadBlocks(unsigned char* buffer, int32_t blocks, int32_t* blocks_read) {
    if (!m_valid) {
        return ERROR_UNDEFINED;
    }
    const uint32_t align = m_format.nBlockAlign;
    uint64_t wanted = blocks > 0 ? static_cast<uint64_t>(blocks) * align : 0;
    // Read takes a 32-bit count, so a huge request shrinks to the largest whole number of blocks
    // that fits: 4294967292 bytes for an align of 6.
    if (wanted > 0xFFFFFFFFu) {
        wanted = (0xFFFFFFFFu / align) * align;
    }
    // A stream with a length hands out no more than its audio: the bytes
    // after it are its trailer.
    if (m_stream && !m_open_length && wanted > static_cast<uint64_t>(m_audio_left)) {
        wanted = static_cast<uint64_t>(m_audio_left);
    }
    uint32_t got = 0;
    if (m_stream && !m_pending.empty() && wanted > 0) {
        got = static_cast<uint32_t>(m_pending.size() < wanted ? m_pending.size() : wanted);
        std::memcpy(buffer, m_pending.data(), got);
        m_pending.erase(m_pending.begin(), m_pending.begin() + got);
    }
    uint32_t read = 0;
    if (m_file->Read(buffer + got, static_cast<uint32_t>(wanted) - got, &read) != ERROR_SUCCESS) {
        return Refuse(ERROR_IO_READ, "cannot read the audio");
    }
    got += read;
    if (m_stream) {
        // Only the end of the input cuts a block; its bytes belong to the
        // trailer.
        const uint32_t cut = got % align;
        // With 4-byte blocks and 4098 bytes, the last two return to m_pending and 1024 blocks are
        // delivered. A further call picks up those two, reads nothing more, puts them back and
        // reports 0 blocks.
        m_pending.insert(m_pending.begin(), buffer + got - cut, buffer + got);
        got -= cut;
        if (!m_open_length) {
            m_audio_left -= got;
            if (got < wanted) {
                // The returned code is dropped: the call still succeeds with a short count, and
                // the stored reason is what tells a truncated stream apart.
                Refuse(ERROR_IO_READ, "damaged WAV: the input ends inside the chunk \"data\"");
            }
        }
    }
    if (blocks_read != nullptr) {
        *blocks_read = static_cast<int32_t>(got / align);
    }
    return ERROR_SUCCESS;
}

int32_t CWAVInputSource::ReadStreamTrailer(std::vector<unsigned char>* bytes, int32_t limit) {
    bytes->clear();
    if (!m_valid || !m_stream) {
        return m_valid ? ERROR_SUCCESS : ERROR_UNDEFINED;
    }
    // Takes over the cut block, so it precedes the bytes still to be read, and leaves m_pending
    // empty.
    bytes->swap(m_pending);
    for (;;) {
        const size_t start = bytes->size();
        bytes->resize(start + STREAM_PIECE_BYTES);
        uint32_t got = 0;
        const int32_t result = m_file->Read(bytes->data() + start, STREAM_PIECE_BYTES, &got);
        bytes->resize(start + got);
        if (result != ERROR_SUCCESS) {
            return Refuse(ERROR_IO_READ, "cannot read what follows the audio");
        }
        // Tested after each piece, the last short one included, so an endless input is stopped
        // early: with a limit of 100000 the second full piece, at 131072 bytes, is refused. A
        // negative limit counts as 0.
        if (bytes->size() > static_cast<size_t>(limit > 0 ? limit : 0)) {
            return Refuse(ERROR_INPUT_FILE_TOO_LARGE,
                          "WAV too large: the bytes after the audio do not fit the compressed "
                          "format");
        }
        // A short piece marks the end of the input. If exactly 65536 bytes remain, a second pass
        // reads 0 and finishes.
        if (got < STREAM_PIECE_BYTES) {
            return ERROR_SUCCESS;
        }
    }
}

int32_t CWAVInputSource::ReadHeader(unsigned char* buffer) {
    if (!m_valid) {
        return ERROR_UNDEFINED;
    }
    // Covers the -1 of a stream, which must not reach the seeks below.
    if (m_header_bytes <= 0) {
        return ERROR_SUCCESS;
    }
    // ReadBlocks continues from the current position, so it is saved here and restored even when
    // the read comes up short.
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
    // The trailer is by definition the tail of the file, so its length is also its distance from
    // the end: 200 bytes in a 1044-byte file start at 844.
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
    // Returned even if the constructor refused the input, which lets the caller ask
    // GetRefusalReason before deleting it.
    return new CWAVInputSource(name, format, total_blocks, header_bytes, trailer_bytes, error);
}
