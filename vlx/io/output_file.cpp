/*
 * Sends one operation's output to its destination by a route that Create chooses: a temporary file
 * that Commit puts in place, the destination opened directly, or an unnamed spool file that Commit
 * copies out. m_file is the open stream on every route, m_spooled and m_spool_target mark the
 * spool route, and a non-empty write name in m_replacement marks the temporary one. The caller
 * writes through GetIO between Create and Commit; destruction without Commit discards a pending
 * temporary file.
 */
#include "io/output_file.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "io/error_codes.h"
#include "io/file_utils.h"

namespace {

constexpr uint32_t COPY_BYTES = 1 << 16;

bool IsStandardOutputName(const char* name) {
    return std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdout") == 0;
}

// A FIFO or a device: it takes bytes in order and gives nothing back.
bool IsStream(const char* name) {
    struct stat status;
    return stat(name, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

}  // namespace

COutputFile::~COutputFile() {
    m_file.Close();
    m_replacement.Discard();
}

int32_t COutputFile::Create(const char* name, bool needs_seeking) {
    m_file.Close();
    m_replacement.Discard();
    m_spooled = false;
    if (name == nullptr) return ERROR_UNDEFINED;
    if (IsStandardOutputName(name)) {
        if (!needs_seeking) return m_file.Create(name);
        m_spooled = true;
        // Both accepted spellings become "-", which CStdLibFileIO::Create maps to the process's
        // stdout stream.
        m_spool_target = "-";
        return m_file.CreateUnnamed();
    }
    switch (m_replacement.Prepare(name)) {
    case CAtomicFileReplacement::Plan::TEMPORARY:
        if (m_file.Create(m_replacement.GetWriteName()) != ERROR_SUCCESS) {
            m_replacement.Discard();
            return ERROR_UNDEFINED;
        }
        return ERROR_SUCCESS;
    case CAtomicFileReplacement::Plan::DIRECT:
        if (needs_seeking && IsStream(name)) {
            m_spooled = true;
            m_spool_target = name;
            return m_file.CreateUnnamed();
        }
        return m_file.Create(name);
    default:
        return ERROR_UNDEFINED;
    }
}

int32_t COutputFile::Commit() {
    if (m_spooled) {
        const int32_t copied = CopySpool();
        m_file.Close();
        return copied;
    }
    // A non-empty write name means that the data went to a temporary file, so a successful close
    // must still be followed by the replacement.
    const bool temporary = m_replacement.GetWriteName()[0] != '\0';
    // Closing flushes the last buffered bytes; a full disk shows here.
    if (m_file.Close() != ERROR_SUCCESS) {
        m_replacement.Discard();
        return ERROR_IO_WRITE;
    }
    return temporary ? m_replacement.Commit() : ERROR_SUCCESS;
}

int32_t COutputFile::CopySpool() {
    CStdLibFileIO target;
    // The target is opened only at this point, so a run that failed earlier has sent it no bytes.
    if (target.Create(m_spool_target.c_str()) != ERROR_SUCCESS ||
        m_file.Seek(0, SEEK_FROM_START) != ERROR_SUCCESS)
        return ERROR_IO_WRITE;
    std::vector<unsigned char> buffer(COPY_BYTES);
    for (;;) {
        uint32_t got = 0;
        if (m_file.Read(buffer.data(), COPY_BYTES, &got) != ERROR_SUCCESS) return ERROR_IO_READ;
        // A successful read of zero bytes is the end of the spool.
        if (got == 0) break;
        if (WriteExactly(&target, buffer.data(), got) != ERROR_SUCCESS) return ERROR_IO_WRITE;
    }
    // The explicit close reports a failed final flush, which the destructor would swallow.
    return target.Close() == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_IO_WRITE;
}
