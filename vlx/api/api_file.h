#ifndef VLX_API_API_FILE_H
#define VLX_API_API_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "container/decompressor_interface.h"

class CFileTag;

// An open compressed file: its decompressor (which owns the container
// reader, the file and the tag object) and the name to open it again by
// after the tag was rewritten.
struct vlx_file {
    std::string name;
    // Opened through the caller's callbacks: there is no name to write the
    // tag to or to open again by.
    bool through_callbacks = false;
    std::unique_ptr<IORQDecompress> decoder;

    // The decompressor, or null after a failed reopening.
    IORQDecompress* Decoder() { return decoder.get(); }
    // The tag object the decompressor holds, or null.
    CFileTag* Tag();
    // Opens `name` afresh; 0 or the opening error (the file then has no
    // decompressor).
    int32_t Reopen();
};

// A plain GetInfo answer as the 32-bit number it is.
inline int32_t InfoOf(IORQDecompress* decoder, int32_t id) {
    return static_cast<int32_t>(decoder->GetInfo(id));
}

#endif
