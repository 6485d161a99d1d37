/*
 * Forwards decoding, seeking and queries unchanged, so block offsets and counts are those of the
 * image's decompressor, which was built with the link's range.
 */
#include "operations/linked_image_decompress.h"

#include <utility>

// The raw image pointer becomes owned here, so the caller must release its own hold.
CLinkedImageDecompress::CLinkedImageDecompress(std::unique_ptr<CStdLibFileIO> link_file,
                                               IORQDecompress* image)
    : m_link_file(std::move(link_file)), m_image(image) {}

int32_t CLinkedImageDecompress::GetData(uint8_t* buffer, int32_t blocks, int32_t* delivered) {
    return m_image->GetData(buffer, blocks, delivered);
}

int32_t CLinkedImageDecompress::Seek(int32_t block_offset) {
    return m_image->Seek(block_offset);
}

InfoValue CLinkedImageDecompress::GetInfo(int32_t id, InfoValue param1, InfoValue param2) {
    return m_image->GetInfo(id, param1, param2);
}
