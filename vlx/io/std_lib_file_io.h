#ifndef VLX_IO_STD_LIB_FILE_IO_H
#define VLX_IO_STD_LIB_FILE_IO_H

#include <cstdint>
#include <cstdio>

#include "io/cio.h"

// CIO over a C stdio stream. The names "-" and "/dev/stdin" (Open) and "-"
// and "/dev/stdout" (Create) select the process's standard streams; other
// names are opened "r+b" (Open: must exist and be writable) or "w+b"
// (Create: created or emptied). The object owns its stream, standard streams
// included: Close and the destructor close it. A named file never gets
// descriptor 0, 1 or 2: with a standard stream closed at start, that stream
// stays closed (its reads and writes fail) instead of reaching the file.
//
// Names of 4096 bytes or more do not fit the name field and are refused
// with -1. Every operation on an object without an open stream fails:
// Read with 1000, Write with 1001, everything else with -1 (GetName always
// succeeds). Positions are signed 32-bit: a Seek whose target would lie
// outside 0 .. 2^31-1 fails and leaves the position unchanged.
class CStdLibFileIO : public CIO {
public:
    static constexpr uint32_t NAME_BYTES = 4096;

    CStdLibFileIO();
    ~CStdLibFileIO() override;

    CStdLibFileIO(const CStdLibFileIO&) = delete;
    CStdLibFileIO& operator=(const CStdLibFileIO&) = delete;

    // Closes any open stream first; 0, or -1 with the old name kept.
    int32_t Open(const char* name) override;
    // As Open, but "rb": for readers, which must accept files the user may
    // not write. Writes and Truncate on the stream fail.
    int32_t OpenReadOnly(const char* name);
    // -1 when nothing is open, else the stream close's result.
    int32_t Close() override;
    // Stores the count stdio returned, also on error; 1000 on a stream error.
    int32_t Read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    // 1001 on a stream error or a short write.
    int32_t Write(const void* buffer, uint32_t count, uint32_t* bytes_written) override;
    int32_t Seek(int32_t distance, int32_t origin) override;
    int32_t Create(const char* name) override;
    // A new read-write file without a name (see unnamed_temporary_file.h)
    // for output that must be seekable before it goes to a pipe. The stored
    // name becomes empty; 0 or -1.
    int32_t CreateUnnamed();
    // Closes the stream, then removes the file of the stored name.
    int32_t Delete() override;
    // Cuts the file at the current stream position (buffered bytes included).
    int32_t Truncate() override;
    int32_t Tell() override;
    // The size without moving the position; -1 on a stream that cannot seek.
    int32_t GetSize() override;
    int32_t GetName(char* buffer) override;

private:
    enum class LastAccess { NONE, READ, WRITE };

    enum class OpenMode { READ_WRITE, READ_ONLY, CREATE };

    int32_t OpenStream(const char* name, OpenMode mode);

    char m_name[NAME_BYTES];
    FILE* m_stream;
    // stdio needs a flush or seek between a read and a write on one stream.
    LastAccess m_last_access;
};

#endif
