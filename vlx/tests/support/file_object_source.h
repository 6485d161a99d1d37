#ifndef VLX_TESTS_SUPPORT_FILE_OBJECT_SOURCE_H
#define VLX_TESTS_SUPPORT_FILE_OBJECT_SOURCE_H

#include "container/decompressor_interface.h"
#include "io/cio.h"

// A decompressor stand-in for tests of parts that only ask for the file:
// GetInfo(INFO_FILE_OBJECT) gives the borrowed CIO (which may be changed
// at any time), INFO_VERSION the given version, everything else -1.
class CFileObjectSource : public IORQDecompress {
public:
    explicit CFileObjectSource(CIO* file, int32_t version = 3960)
        : m_file(file), m_version(version) {}

    int32_t GetData(uint8_t*, int32_t, int32_t* delivered) override {
        if (delivered) *delivered = 0;
        return -1;
    }
    int32_t Seek(int32_t) override { return -1; }
    InfoValue GetInfo(int32_t id, InfoValue = 0, InfoValue = 0) override {
        if (id == INFO_FILE_OBJECT) return reinterpret_cast<InfoValue>(m_file);
        if (id == INFO_VERSION) return m_version;
        return -1;
    }

    void SetFile(CIO* file) { m_file = file; }

private:
    CIO* m_file;
    int32_t m_version;
};

#endif
