#include "io/atomic_file_replacement.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "io/error_codes.h"
#include "io/temporary_file_cleanup.h"

namespace {

// As many links as the system itself follows before it gives up.
constexpr int32_t MAX_LINK_HOPS = 40;
constexpr size_t MAX_NAME_BYTES = 4096;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `name` to the file they end at, which may not
// exist yet (a dangling link creates its target, as fopen does). False when
// a link cannot be read or the chain is too long.
bool FollowLinks(const char* name, std::string* final_path, struct stat* status,
                 bool* exists) {
    std::string path = name;
    for (int32_t hop = 0; hop <= MAX_LINK_HOPS; hop++) {
        if (lstat(path.c_str(), status) != 0) {
            *exists = false;
            *final_path = path;
            return errno == ENOENT;
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            *final_path = path;
            return true;
        }
        std::vector<char> target(MAX_NAME_BYTES);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0) return false;
        const std::string next(target.data(), static_cast<size_t>(length));
        path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    return false;
}

bool RunsOutOfRoom(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

// Creates `prefix` + a suffix that no other file in the folder has, with
// the mode fopen gives a new file (0666 less the umask, applied by the
// system), and returns its descriptor or -1 with errno set. O_EXCL never
// follows a symbolic link that someone placed under the name.
int CreateUniqueFile(const std::string& prefix, std::string* name) {
    static uint32_t counter = 0;
    for (int32_t attempt = 0; attempt < 1000; attempt++) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "%ld.%u", static_cast<long>(getpid()),
                      __atomic_fetch_add(&counter, 1u, __ATOMIC_RELAXED));
        *name = prefix + suffix;
        const int descriptor = open(name->c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

}  // namespace

CAtomicFileReplacement::~CAtomicFileReplacement() { Discard(); }

CAtomicFileReplacement::Plan CAtomicFileReplacement::Prepare(const char* name) {
    Discard();
    struct stat status;
    bool exists = false;
    std::string final_path;
    if (name == nullptr || !FollowLinks(name, &final_path, &status, &exists)) return Plan::DIRECT;
    if (exists && !S_ISREG(status.st_mode)) return Plan::DIRECT;
    // A file the user may not write stays protected: the direct open fails
    // with the usual error instead of a rename replacing it.
    if (exists && access(final_path.c_str(), W_OK) != 0) return Plan::DIRECT;

    const std::string prefix = FolderOf(final_path) + "/." + BaseOf(final_path) + ".";
    if (prefix.size() + 32 >= MAX_NAME_BYTES) return Plan::DIRECT;

    // Registered before any signal can arrive, so it is never left behind.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::string temporary;
    const int descriptor = CreateUniqueFile(prefix, &temporary);
    const int create_error = errno;
    if (descriptor >= 0) {
        close(descriptor);
        m_cleanup_slot = RegisterTemporaryFile(temporary.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    if (descriptor < 0) {
        // Only a full file system is worth refusing over: there the old
        // file would be truncated and never written again. Every other
        // failure (a folder the user may not write) leaves the name to be
        // written in place, as before, or to fail with the usual error.
        return RunsOutOfRoom(create_error) ? Plan::REFUSED : Plan::DIRECT;
    }
    m_final = final_path;
    m_temporary = temporary;
    m_keep_mode = exists;
    m_mode = static_cast<uint32_t>(status.st_mode & 07777);
    return Plan::TEMPORARY;
}

int32_t CAtomicFileReplacement::Commit() {
    if (m_temporary.empty()) return ERROR_IO_WRITE;
    // A file system without modes (a FAT stick) refuses chmod; the data
    // still counts.
    if (m_keep_mode) chmod(m_temporary.c_str(), static_cast<mode_t>(m_mode));
    if (rename(m_temporary.c_str(), m_final.c_str()) != 0) {
        Discard();
        return ERROR_IO_WRITE;
    }
    UnregisterTemporaryFile(m_cleanup_slot);
    m_cleanup_slot = -1;
    m_temporary.clear();
    return ERROR_SUCCESS;
}

void CAtomicFileReplacement::Discard() {
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    UnregisterTemporaryFile(m_cleanup_slot);
    m_cleanup_slot = -1;
    m_temporary.clear();
}
