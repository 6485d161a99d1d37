// An open compressed or link file, and the failures vlxmeta reports.
// Every step returns a Failure; only main() prints it and picks the status.
#ifndef VLX_META_META_FILE_H
#define VLX_META_META_FILE_H

#include <cstdint>
#include <string>

#include <vlx.h>

namespace vlxmeta {

// code: a library result code (printed with its text), or VLX_OK when the
// failure is told by `message` alone. An empty message with VLX_OK is
// success.
struct Failure {
    int32_t code = VLX_OK;
    std::string message;
    bool failed() const { return code != VLX_OK || !message.empty(); }
};

inline Failure LibraryFailure(int32_t code) { return Failure{code, ""}; }
inline Failure MessageFailure(std::string message) { return Failure{VLX_OK, std::move(message)}; }

// Owns one vlx_file, closed on destruction.
class MetaFile {
public:
    MetaFile() = default;
    MetaFile(const MetaFile&) = delete;
    MetaFile& operator=(const MetaFile&) = delete;
    ~MetaFile() { vlx_close(file_); }

    // Opens `name`; the library's code on failure.
    Failure Open(const std::string& name) {
        int32_t error = VLX_OK;
        file_ = vlx_open(name.c_str(), &error);
        if (file_ == nullptr) return LibraryFailure(error != VLX_OK ? error : VLX_ERROR_UNDEFINED);
        return LibraryFailure(vlx_get_properties(file_, &properties_));
    }
    vlx_file* get() const { return file_; }
    const vlx_properties& properties() const { return properties_; }

private:
    vlx_file* file_ = nullptr;
    vlx_properties properties_{};
};

}  // namespace vlxmeta

#endif
