/*
 * Gives the tests a private folder on disk and small helpers to fill files, read them back and
 * assemble little-endian test data. ScratchDir owns its folder: File merely builds a path in it,
 * Write creates or replaces a file there, and the destructor removes the whole tree. The Append
 * functions add to the end of the caller's buffer, so the order of calls gives the layout of the
 * data.
 */
#ifndef VLX_TESTS_UNIT_IO_TEST_FILES_H
#define VLX_TESTS_UNIT_IO_TEST_FILES_H

// Scratch files for the file, WAV, tag and link tests: a private folder that
// is removed with everything in it when the object goes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vlx-io-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp replaces the trailing X characters in place, so it needs a writable,
        // zero-terminated buffer and not the string itself.
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        path_ = made != nullptr ? made : "";
    }
    ~ScratchDir() {
        // With an error_code remove_all reports failures there instead of throwing from a
        // destructor.
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    // A copy would own the same folder, and the first of the two to go would delete it under the
    // other.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Writes `bytes` to `name` inside the folder and returns the full path.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string full = File(name);
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return full;
    }

private:
    std::string path_;
};

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline void AppendLE16(Bytes* out, uint32_t value) {
    out->push_back(static_cast<unsigned char>(value));
    out->push_back(static_cast<unsigned char>(value >> 8));
}

// The low half goes first: 0x12345678 becomes 78 56 34 12.
inline void AppendLE32(Bytes* out, uint32_t value) {
    AppendLE16(out, value & 0xFFFF);
    AppendLE16(out, value >> 16);
}

inline void AppendBytes(Bytes* out, const Bytes& more) {
    out->insert(out->end(), more.begin(), more.end());
}

#endif
