#include "io/atomic_file_replacement.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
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

uint32_t ModeOfNewFile() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<uint32_t>(mask);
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

    std::string pattern = FolderOf(final_path) + "/." + BaseOf(final_path) + ".XXXXXX";
    if (pattern.size() >= MAX_NAME_BYTES) return Plan::DIRECT;
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');

    // Registered before any signal can arrive, so it is never left behind.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const int descriptor = mkstemp(temporary.data());
    const int create_error = errno;
    if (descriptor >= 0) {
        close(descriptor);
        m_cleanup_slot = RegisterTemporaryFile(temporary.data());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);

    if (descriptor < 0) {
        // Only a full file system is worth refusing over: there the old
        // file would be truncated and never written again. Every other
        // failure (a folder the user may not write) leaves the name to be
        // written in place, as before, or to fail with the usual error.
        return RunsOutOfRoom(create_error) ? Plan::REFUSED : Plan::DIRECT;
    }
    m_final = final_path;
    m_temporary = temporary.data();
    m_mode = exists ? static_cast<uint32_t>(status.st_mode & 07777) : ModeOfNewFile();
    return Plan::TEMPORARY;
}

int32_t CAtomicFileReplacement::Commit() {
    if (m_temporary.empty()) return ERROR_IO_WRITE;
    // A file system without modes (a FAT stick) refuses chmod; the data
    // still counts.
    chmod(m_temporary.c_str(), static_cast<mode_t>(m_mode));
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
