/*
 * Implements CIO on one stdio stream, with OpenStream as the common path for the three named ways
 * of opening and CreateUnnamed for a nameless file. Opening closes the previous stream first, and
 * the name is stored only on success, for Delete and GetName to use after the stream has gone.
 * m_last_access links Read, Write, Seek and Truncate: it records which direction was used last, so
 * that a change of direction gets the flush or seek stdio demands. Positions pass through
 * FitsPosition, which keeps them within a signed 32-bit result.
 */
#include "io/std_lib_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "io/error_codes.h"
#include "io/unnamed_temporary_file.h"

namespace {

// Stream positions beyond the signed 32-bit range cannot be reported, so
// they are treated like the failures of a build with 32-bit file offsets.
bool FitsPosition(long position) {
    // The lower bound also catches the -1 that ftell returns on failure.
    return position >= 0 && position <= std::numeric_limits<int32_t>::max();
}

// fopen, but the stream never sits on descriptor 0, 1 or 2. When the process
// was started with a standard stream closed, the lowest free descriptor is
// that stream's: a file opened there would receive everything written to
// standard output (the input file overwritten by the output "-").
FILE* OpenAboveStandardStreams(const char* name, const char* mode) {
    FILE* stream = std::fopen(name, mode);
    if (stream == nullptr || fileno(stream) > STDERR_FILENO) {
        return stream;
    }
    FILE* moved = nullptr;
    // F_DUPFD picks the lowest free descriptor from 3 upwards. With standard input closed, fopen
    // may get 0; the duplicate gets 3 or more, and closing the first stream frees 0 again.
    const int high = fcntl(fileno(stream), F_DUPFD, STDERR_FILENO + 1);
    if (high >= 0) {
        moved = fdopen(high, mode);
        if (moved == nullptr) {
            // A failed fdopen does not take over the descriptor, so it must be closed here.
            close(high);
        }
    }
    std::fclose(stream);  // the standard descriptor is free (closed) again
    return moved;
}

}  // namespace

CStdLibFileIO::CStdLibFileIO() : m_stream(nullptr), m_last_access(LastAccess::NONE) {
    std::memset(m_name, 0, sizeof(m_name));
}

CStdLibFileIO::~CStdLibFileIO() {
    Close();
}

int32_t CStdLibFileIO::OpenStream(const char* name, OpenMode mode) {
    const bool create = mode == OpenMode::CREATE;
    Close();
    // The limit leaves room for the terminator: 4095 characters is the longest name that the
    // strcpy below can store.
    if (name == nullptr || std::strlen(name) >= NAME_BYTES) {
        return ERROR_UNDEFINED;
    }
    FILE* stream = nullptr;
    // "-" depends on the mode: standard input when opening, standard output when creating.
    if (!create && (std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdin") == 0)) {
        stream = stdin;
    } else if (!create && std::strcmp(name, "/dev/stdout") == 0) {
        stream = stdout;
    } else if (create && (std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdout") == 0)) {
        stream = stdout;
    } else {
        // "w+b" empties an existing file as soon as it is opened, before any write.
        const char* fopen_mode = create ? "w+b" : mode == OpenMode::READ_ONLY ? "rb" : "r+b";
        stream = OpenAboveStandardStreams(name, fopen_mode);
        // "rb" opens a folder where "r+b" never did; it is no file to read.
        struct stat status;
        if (stream != nullptr && mode == OpenMode::READ_ONLY &&
            (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode))) {
            std::fclose(stream);
            stream = nullptr;
        }
    }
    if (stream == nullptr) {
        return ERROR_UNDEFINED;
    }
    m_stream = stream;
    m_last_access = LastAccess::NONE;
    std::strcpy(m_name, name);
    return ERROR_SUCCESS;
}

int32_t CStdLibFileIO::Open(const char* name) {
    return OpenStream(name, OpenMode::READ_WRITE);
}

int32_t CStdLibFileIO::OpenReadOnly(const char* name) {
    return OpenStream(name, OpenMode::READ_ONLY);
}

int32_t CStdLibFileIO::Create(const char* name) {
    return OpenStream(name, OpenMode::CREATE);
}

int32_t CStdLibFileIO::CreateUnnamed() {
    Close();
    const int descriptor = CreateUnnamedTemporaryFile();
    FILE* stream = descriptor >= 0 ? fdopen(descriptor, "w+b") : nullptr;
    if (stream == nullptr) {
        if (descriptor >= 0) close(descriptor);
        return ERROR_UNDEFINED;
    }
    m_stream = stream;
    m_last_access = LastAccess::NONE;
    // Clears the name of an earlier file, which Delete would otherwise remove.
    std::memset(m_name, 0, sizeof(m_name));
    return ERROR_SUCCESS;
}

int32_t CStdLibFileIO::Close() {
    if (m_stream == nullptr) {
        return ERROR_UNDEFINED;
    }
    const int result = std::fclose(m_stream);
    // fclose ends the stream even when it reports an error, so the pointer is dropped in both
    // cases and a second Close cannot reach it.
    m_stream = nullptr;
    m_last_access = LastAccess::NONE;
    return result == 0 ? ERROR_SUCCESS : ERROR_UNDEFINED;
}

int32_t CStdLibFileIO::Read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    uint32_t got = 0;
    int32_t result = ERROR_IO_READ;
    if (m_stream != nullptr && (buffer != nullptr || count == 0)) {
        if (m_last_access == LastAccess::WRITE) {
            std::fflush(m_stream);
        }
        m_last_access = LastAccess::READ;
        got = static_cast<uint32_t>(std::fread(buffer, 1, count, m_stream));
        // End of file is not an error: asking for 10 bytes with 3 left gives a count of 3 and
        // success. Callers must therefore check the count.
        result = std::ferror(m_stream) ? ERROR_IO_READ : ERROR_SUCCESS;
    }
    if (bytes_read != nullptr) {
        *bytes_read = got;
    }
    return result;
}

int32_t CStdLibFileIO::Write(const void* buffer, uint32_t count, uint32_t* bytes_written) {
    uint32_t put = 0;
    int32_t result = ERROR_IO_WRITE;
    if (m_stream != nullptr && (buffer != nullptr || count == 0)) {
        if (m_last_access == LastAccess::READ) {
            // A seek by zero is used because C defines fflush only for a stream whose last
            // operation was not input. It also drops the read-ahead, so the write lands at the
            // position the caller sees.
            std::fseek(m_stream, 0, SEEK_CUR);
        }
        m_last_access = LastAccess::WRITE;
        put = static_cast<uint32_t>(std::fwrite(buffer, 1, count, m_stream));
        result = (std::ferror(m_stream) || put < count) ? ERROR_IO_WRITE : ERROR_SUCCESS;
    }
    if (bytes_written != nullptr) {
        *bytes_written = put;
    }
    return result;
}

int32_t CStdLibFileIO::Seek(int32_t distance, int32_t origin) {
    if (m_stream == nullptr) {
        return ERROR_UNDEFINED;
    }
    // Remembered so that a seek that lands too far can be undone.
    const long before = std::ftell(m_stream);
    if (std::fseek(m_stream, distance, origin) != 0) {
        return ERROR_UNDEFINED;
    }
    // A successful fseek satisfies stdio's rule for either direction, so the next Read or Write
    // needs no extra step.
    m_last_access = LastAccess::NONE;
    // fseek itself may accept a target past the limit where long is 64 bits wide. From 2147483640,
    // a move of 10 reaches 2147483650, above 2147483647, so the old position is restored and the
    // call fails.
    if (!FitsPosition(std::ftell(m_stream))) {
        if (before >= 0) {
            std::fseek(m_stream, before, SEEK_SET);
        }
        return ERROR_UNDEFINED;
    }
    return ERROR_SUCCESS;
}

int32_t CStdLibFileIO::Tell() {
    if (m_stream == nullptr) {
        return ERROR_UNDEFINED;
    }
    const long position = std::ftell(m_stream);
    return FitsPosition(position) ? static_cast<int32_t>(position) : ERROR_UNDEFINED;
}

int32_t CStdLibFileIO::GetSize() {
    if (m_stream == nullptr) {
        return ERROR_UNDEFINED;
    }
    const int32_t position = Tell();
    // A file too large for 32 bits fails in this Seek, which also restores the position, so the
    // caller gets -1. CompressFile relies on that to detect an oversized output.
    if (position < 0 || Seek(0, SEEK_FROM_END) != 0) {
        return ERROR_UNDEFINED;
    }
    const int32_t size = Tell();
    Seek(position, SEEK_FROM_START);
    return size;
}

int32_t CStdLibFileIO::Truncate() {
    if (m_stream == nullptr) {
        return ERROR_UNDEFINED;
    }
    // Flushing first sends pending writes before the cut and drops read-ahead
    // bytes that the cut may remove.
    const int32_t position = Tell();
    if (position < 0 || std::fflush(m_stream) != 0) {
        return ERROR_UNDEFINED;
    }
    m_last_access = LastAccess::NONE;
    // ftruncate acts on the descriptor, beneath the stdio buffer, which is why the flush has to
    // come first.
    return ftruncate(fileno(m_stream), position) == 0 ? ERROR_SUCCESS : ERROR_UNDEFINED;
}

int32_t CStdLibFileIO::Delete() {
    if (m_stream == nullptr) {
        return ERROR_UNDEFINED;
    }
    // Close leaves m_name untouched, so the file can still be removed by name.
    Close();
    return std::remove(m_name) == 0 ? ERROR_SUCCESS : ERROR_UNDEFINED;
}

int32_t CStdLibFileIO::GetName(char* buffer) {
    if (buffer != nullptr) {
        // The buffer must have room for the name and its terminator, up to NAME_BYTES bytes.
        std::memcpy(buffer, m_name, std::strlen(m_name) + 1);
    }
    return ERROR_SUCCESS;
}
