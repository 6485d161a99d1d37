#ifndef VLX_IO_OUTPUT_FILE_H
#define VLX_IO_OUTPUT_FILE_H

#include <cstdint>
#include <string>

#include "io/atomic_file_replacement.h"
#include "io/cio.h"
#include "io/std_lib_file_io.h"

// The output of one operation, written so that a failed or interrupted run
// leaves nothing half-written behind and an existing file as it was:
// - a named regular file, or a name still to be created, is written through
//   a temporary file beside it and replaced at Commit (see
//   atomic_file_replacement.h); where its folder takes no new file but the
//   file itself is writable, it is written in place;
// - standard output ("-" or "/dev/stdout"), a FIFO or a device (/dev/null,
//   /dev/full) is written as the data comes, or, for a format that needs
//   seeking back, into an unnamed file that is copied there at Commit;
// - anything else (a folder) is opened directly, and fails as it always did.
class COutputFile {
public:
    COutputFile() = default;
    // Closes the file; an output that was not committed is removed.
    ~COutputFile();

    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Opens `name` for reading and writing as above; 0, or -1 when the file
    // cannot be opened (a full file system refuses rather than truncating an
    // existing file).
    int32_t Create(const char* name, bool needs_seeking);

    // The open file; valid between a successful Create and Commit.
    CIO* GetIO() { return &m_file; }

    // Closes the file and puts the output in place: the rename, or the copy
    // to standard output. 0, or 1001 when the last bytes, the copy or the
    // rename fail; the output is then removed as in any failure.
    int32_t Commit();

private:
    int32_t CopySpool();

    CStdLibFileIO m_file;
    CAtomicFileReplacement m_replacement;
    bool m_spooled = false;
    std::string m_spool_target;
};

#endif
