#ifndef VLX_OPERATIONS_LINKED_IMAGE_DECOMPRESS_H
#define VLX_OPERATIONS_LINKED_IMAGE_DECOMPRESS_H

#include <cstdint>
#include <memory>

#include "container/decompressor_interface.h"
#include "io/std_lib_file_io.h"

// The decompressor of a link file's image together with the link file
// itself, opened read-only: the image's info carries the link file's tag,
// and that tag reads through this file. Holding both here lets a link file
// the user may not write still lend its tag, and closes the file only after
// the tag is gone. Every call goes to the image's decompressor.
class CLinkedImageDecompress : public IORQDecompress {
public:
    // Takes over both; `image` must not be null.
    CLinkedImageDecompress(std::unique_ptr<CStdLibFileIO> link_file, IORQDecompress* image);

    CLinkedImageDecompress(const CLinkedImageDecompress&) = delete;
    CLinkedImageDecompress& operator=(const CLinkedImageDecompress&) = delete;

    int32_t GetData(uint8_t* buffer, int32_t blocks, int32_t* delivered) override;
    int32_t Seek(int32_t block_offset) override;
    InfoValue GetInfo(int32_t id, InfoValue param1 = 0, InfoValue param2 = 0) override;

private:
    // Declared first, so destroyed last.
    std::unique_ptr<CStdLibFileIO> m_link_file;
    std::unique_ptr<IORQDecompress> m_image;
};

#endif
