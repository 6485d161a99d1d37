#include "cli/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "cli/cleanup_signals.h"

namespace {

// Set while a temporary file stands in for the final one; its path is in
// the cleanup area, where a signal finds it too.
bool writing_temporary = false;
const char* output_name = nullptr;  // as the user gave it, for messages
std::string final_path;
mode_t final_mode = 0;
bool replaces_file = false;
uid_t final_owner = 0;
gid_t final_group = 0;

// The longest part of the final name kept in the temporary file's name,
// so that a long name still leaves room for the suffix.
constexpr size_t kept_name_length = 128;

// Before any output there is nothing to flush: the message, the temporary
// file removed, status 1.
[[noreturn]] void refuse(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    output_discard();
    std::exit(1);
}

[[noreturn]] void cannot_open(const char* name, int error) {
    char message[512];
    std::snprintf(message, sizeof message, "qelp: %s: %s\n", name, std::strerror(error));
    refuse(message);
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a write through `name` would reach: the end of its chain of
// symbolic links, which need not exist yet. A chain that does not end (a
// loop) is returned as far as it went; opening it then reports the loop.
std::string follow_links(const char* name) {
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        char target[PATH_MAX];
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            break;
        }
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
    }
    return path;
}

// Creates the temporary file beside `path` and registers it for removal.
// Returns its descriptor, or -1 (errno set) when the folder does not allow
// it.
int make_temporary(const std::string& path) {
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (base.size() > kept_name_length) {
        base.resize(kept_name_length);
    }
    std::string pattern = folder_of(path) + "/." + base + ".qelp-XXXXXX";
    size_t capacity = 0;
    char* area = cleanup_path_area(&capacity);
    if (pattern.size() >= capacity) {
        errno = ENAMETOOLONG;
        return -1;
    }
    cleanup_block();
    std::memcpy(area, pattern.c_str(), pattern.size() + 1);
    int descriptor = mkstemp(area);
    int error = errno;
    if (descriptor >= 0) {
        cleanup_arm();
    }
    cleanup_unblock();
    errno = error;
    return descriptor;
}

void remove_temporary() {
    cleanup_block();
    size_t capacity = 0;
    unlink(cleanup_path_area(&capacity));
    cleanup_disarm();
    cleanup_unblock();
    writing_temporary = false;
}

}  // namespace

void output_refuse_input(const char* name, const struct stat* input) {
    struct stat output;
    if (input == nullptr || stat(name, &output) != 0) {
        return;
    }
    if (output.st_dev == input->st_dev && output.st_ino == input->st_ino) {
        char message[512];
        std::snprintf(message, sizeof message, "qelp: %s: input and output are the same file\n", name);
        refuse(message);
    }
}

void output_open(const char* name) {
    std::string path = follow_links(name);
    struct stat status;
    bool exists = lstat(path.c_str(), &status) == 0;
    bool missing = !exists && errno == ENOENT && name[0] != '\0';
    if (exists ? !S_ISREG(status.st_mode) : !missing) {
        // Devices, FIFOs, folders, link loops and names that cannot be
        // looked up: opened as they always were, which also gives their
        // errors the usual wording.
        if (!std::freopen(name, "wb", stdout)) {
            cannot_open(name, errno);
        }
        return;
    }
    if (exists) {
        // Replacing the file must not get round a file the user may not
        // write: it is refused just as opening it would be. Asked without
        // a descriptor, so that a process out of descriptors meets that at
        // the temporary file, where it is a write error.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            cannot_open(name, errno);
        }
        final_mode = status.st_mode & 07777;
        final_owner = status.st_uid;
        final_group = status.st_gid;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        final_mode = 0666 & ~mask;
    }
    replaces_file = exists;
    int descriptor = make_temporary(path);
    if (descriptor < 0) {
        // A folder closed to new files by its permissions (or on a file
        // system mounted read-only): the file itself may still be written
        // in place, or its open names the reason. A missing folder is
        // named by the open too.
        bool in_place = errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT || errno == ENOTDIR;
        if (!in_place) {
            // No inode, no space, no descriptor left: writing in place
            // would end, most likely, in a cut file where a whole one was.
            refuse("Error writing output\n");
        }
        if (!std::freopen(name, "wb", stdout)) {
            cannot_open(name, errno);
        }
        return;
    }
    writing_temporary = true;
    output_name = name;
    final_path = path;
    std::fflush(stdout);
    if (descriptor != STDOUT_FILENO) {
        if (dup2(descriptor, STDOUT_FILENO) < 0) {
            int error = errno;
            close(descriptor);
            cannot_open(name, error);
        }
        close(descriptor);
    }
    clearerr(stdout);
}

void output_commit() {
    if (!writing_temporary) {
        return;
    }
    if (replaces_file && (final_owner != geteuid() || final_group != getegid())) {
        // Only allowed with the rights to do it (root, or a group the user
        // is in).
        if (fchown(STDOUT_FILENO, final_owner, final_group) != 0 &&
            fchown(STDOUT_FILENO, static_cast<uid_t>(-1), final_group) != 0) {
            // Neither: the new file is the user's own, as a copy would be.
        }
    }
    // After the owner: a change of owner clears the set-id bits.
    fchmod(STDOUT_FILENO, final_mode);
    cleanup_block();
    size_t capacity = 0;
    int renamed = rename(cleanup_path_area(&capacity), final_path.c_str());
    int error = errno;
    if (renamed == 0) {
        // The file is in place: the run has succeeded, and a signal from
        // here on must not make it look failed. The signals stay blocked
        // until the process exits, which drops them.
        cleanup_disarm();
        writing_temporary = false;
        return;
    }
    cleanup_unblock();
    cannot_open(output_name, error);
}

void output_discard() {
    if (writing_temporary) {
        remove_temporary();
    }
}
