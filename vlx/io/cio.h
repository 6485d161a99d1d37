#ifndef VLX_IO_CIO_H
#define VLX_IO_CIO_H

#include <cstdint>

// The one door to files. Container code (WAV reader, compressed-file reader
// and writer, tags, link files) sees only this interface, so named files,
// standard input and standard output all look alike.
//
// Results: 0 on success; -1 for failures of Open/Create/Close/Seek/Tell/
// GetSize/Truncate/Delete; 1000 (read) and 1001 (write) for Read/Write.
// No operation throws. The order of the virtual operations is fixed.

enum SeekOrigin : int32_t {
    SEEK_FROM_START = 0,
    SEEK_FROM_CURRENT = 1,
    SEEK_FROM_END = 2,
};

class CIO {
public:
    virtual ~CIO() {}
    virtual int32_t Open(const char* name) = 0;
    virtual int32_t Close() = 0;
    // Reads up to `count` bytes; end of file shows only as a short count.
    virtual int32_t Read(void* buffer, uint32_t count, uint32_t* bytes_read) = 0;
    virtual int32_t Write(const void* buffer, uint32_t count, uint32_t* bytes_written) = 0;
    virtual int32_t Seek(int32_t distance, int32_t origin) = 0;
    virtual int32_t Create(const char* name) = 0;
    virtual int32_t Delete() = 0;
    // Cuts the file at the current position.
    virtual int32_t Truncate() = 0;
    virtual int32_t Tell() = 0;
    virtual int32_t GetSize() = 0;
    // Copies the stored name, NUL included; `buffer` holds at least 4096 bytes.
    virtual int32_t GetName(char* buffer) = 0;
};

#endif
