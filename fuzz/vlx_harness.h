#ifndef FUZZ_VLX_HARNESS_H
#define FUZZ_VLX_HARNESS_H

// Shared pieces of the vlx fuzz targets. Everything in vlx opens files by
// name, so inputs go through scratch files in a private folder in memory
// (/dev/shm when it exists), one folder per process so parallel fuzzers do
// not meet.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vlx_fuzz {

// The folder's name outlives every static string: the folder is removed
// at exit, after those have been destroyed.
inline char* scratch_folder_name() {
    static char name[64];
    return name;
}

inline void remove_scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_folder_name(), ignored);
}

inline std::string scratch_folder() {
    char* name = scratch_folder_name();
    if (name[0] == '\0') {
        struct stat st;
        const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        std::snprintf(name, 64, "%s/vlx_fuzz_%ld", base, static_cast<long>(getpid()));
        mkdir(name, 0700);
        std::atexit(remove_scratch_folder);
    }
    return name;
}

inline std::string scratch_path(const std::string& name) { return scratch_folder() + "/" + name; }

inline bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return bytes;
    }
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return bytes;
}

// A scratch file holding the input, removed again at the end of the scope.
class ScratchFile {
public:
    ScratchFile(const std::string& name, const uint8_t* data, size_t size)
        : m_path(scratch_path(name)) {
        if (!write_file(m_path, data, size)) {
            std::fprintf(stderr, "fuzz: cannot write %s\n", m_path.c_str());
            std::abort();
        }
    }
    ~ScratchFile() { std::remove(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// Fails the input so that libFuzzer reports it.
[[noreturn]] inline void fault(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) {
        fault(what);
    }
}

}  // namespace vlx_fuzz

#endif
