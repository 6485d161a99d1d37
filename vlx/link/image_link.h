#ifndef VLX_LINK_IMAGE_LINK_H
#define VLX_LINK_IMAGE_LINK_H

#include <cstdint>

// A link file: text that names a stretch of blocks inside another
// compressed file (the image). The first 1023 bytes must hold the four keys
// (exact, case-sensitive, any order):
//   "[Vorlap's Audio Image Link File]"
//   "Image File=<name>"      up to a zero byte, CR or LF
//   "Start Block=<decimal>"  first block of the stretch
//   "Finish Block=<decimal>" block just after it
// An image name without a directory separator ('/' or '\') is taken
// relative to the link file's folder. A link file that cannot be read or
// lacks a key gives start 0, finish 0 and an empty image name; opening that
// empty image then fails, so parsing itself reports nothing.
class CImageLink {
public:
    static constexpr int32_t IMAGE_NAME_BYTES = 4096;
    static constexpr uint32_t SCAN_BYTES = 1023;

    explicit CImageLink(const char* link_file_name);

    int32_t GetStartBlock() const { return m_start_block; }
    int32_t GetFinishBlock() const { return m_finish_block; }
    // Never null; empty when parsing failed.
    const char* GetImageFileName() const { return m_image_file_name; }

private:
    void Parse(const char* link_file_name);

    int32_t m_start_block;
    int32_t m_finish_block;
    char m_image_file_name[IMAGE_NAME_BYTES];
};

#endif
