#ifndef VLX_IO_ATOMIC_FILE_REPLACEMENT_H
#define VLX_IO_ATOMIC_FILE_REPLACEMENT_H

#include <cstdint>
#include <string>

// Writes a named regular file so that readers see either the old file or
// the whole new one, never a part: the data goes into a new temporary file
// in the final file's folder (so the two share a file system) and is renamed
// over the final file once complete. When the name is a symbolic link, the
// final file is the link's target: the target is replaced, the link stays.
// The replacement gets the mode of the file it replaces, or 0666 less the
// umask for a new file, as fopen would give.
class CAtomicFileReplacement {
public:
    CAtomicFileReplacement() = default;
    // Removes a temporary file that was never committed.
    ~CAtomicFileReplacement();

    CAtomicFileReplacement(const CAtomicFileReplacement&) = delete;
    CAtomicFileReplacement& operator=(const CAtomicFileReplacement&) = delete;

    enum class Plan {
        TEMPORARY,  // write GetWriteName(), then Commit
        DIRECT,     // write the name as given: not a regular file, a file
                    // the user may not write, or a folder that takes no
                    // new file
        REFUSED,    // the temporary file could not be made for lack of
                    // room; writing in place would destroy the old file
    };

    // Decides how `name` is written and, for TEMPORARY, creates the (empty)
    // temporary file and registers it for removal on a fatal signal.
    Plan Prepare(const char* name);

    // The temporary file's name; empty unless Prepare chose TEMPORARY.
    const char* GetWriteName() const { return m_temporary.c_str(); }

    // Gives the written (and closed) temporary file its mode and renames it
    // over the final file. 0, or 1001 with the temporary file removed.
    int32_t Commit();

    // Removes the temporary file now; the final file stays as it was.
    void Discard();

private:
    std::string m_final;
    std::string m_temporary;
    bool m_keep_mode = false;
    uint32_t m_mode = 0;
    int32_t m_cleanup_slot = -1;
};

#endif
