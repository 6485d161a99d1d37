/*
 * Reads a link file into an image name and a block range. The constructor sets the empty result
 * first and then calls Parse, which scans the start of the file for its keys, works out the image
 * path and stores the fields last. Any early return therefore leaves the zeros and empty name that
 * stand for failure.
 */
#include "link/image_link.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "io/error_codes.h"
#include "io/std_lib_file_io.h"

namespace {

constexpr const char* LINK_KEY = "[Vorlap's Audio Image Link File]";
constexpr const char* IMAGE_FILE_KEY = "Image File=";
constexpr const char* START_BLOCK_KEY = "Start Block=";
constexpr const char* FINISH_BLOCK_KEY = "Finish Block=";

// Base-10 with leading blanks and a sign; out-of-range values saturate so
// that every build reads the same block number.
int32_t ReadBlockNumber(const char* text) {
    // strtoll stops at the first character that is not part of the number, so the rest of the text
    // does no harm, and no digits at all gives 0. "3000000000" comes back as 2147483647.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Position just past the last '/' or '\', or 0 when there is neither.
size_t DirectoryLength(const char* name) {
    size_t length = 0;
    for (size_t i = 0; name[i] != '\0'; ++i) {
        if (name[i] == '/' || name[i] == '\\') {
            // The last separator wins: "a/b/c" gives 4, the length of "a/b/".
            length = i + 1;
        }
    }
    return length;
}

}  // namespace

CImageLink::CImageLink(const char* link_file_name) : m_start_block(0), m_finish_block(0) {
    m_image_file_name[0] = '\0';
    if (link_file_name != nullptr) {
        Parse(link_file_name);
    }
}

void CImageLink::Parse(const char* link_file_name) {
    CStdLibFileIO file;
    if (file.OpenReadOnly(link_file_name) != ERROR_SUCCESS) {
        return;
    }
    // The extra byte holds the terminator that strstr needs, even when the read fills all
    // SCAN_BYTES.
    char text[SCAN_BYTES + 1];
    uint32_t bytes_read = 0;
    if (file.Read(text, SCAN_BYTES, &bytes_read) != ERROR_SUCCESS) {
        return;
    }
    text[bytes_read] = '\0';

    const char* image = std::strstr(text, IMAGE_FILE_KEY);
    const char* start = std::strstr(text, START_BLOCK_KEY);
    const char* finish = std::strstr(text, FINISH_BLOCK_KEY);
    if (std::strstr(text, LINK_KEY) == nullptr || image == nullptr || start == nullptr ||
        finish == nullptr) {
        return;
    }
    image += std::strlen(IMAGE_FILE_KEY);
    // Without a line end, the name runs to the terminator of the scanned text.
    const size_t image_length = std::strcspn(image, "\r\n");

    // A bare image name lives beside the link file.
    bool has_directory = false;
    for (size_t i = 0; i < image_length; ++i) {
        if (image[i] == '/' || image[i] == '\\') {
            has_directory = true;
        }
    }
    const size_t prefix_length = has_directory ? 0 : DirectoryLength(link_file_name);
    // Equality is refused too, because the terminator needs a byte. A link "a/b/x" with image
    // "song" needs 4 + 4 bytes plus the terminator and gives "a/b/song".
    if (prefix_length + image_length >= sizeof(m_image_file_name)) {
        return;
    }
    m_start_block = ReadBlockNumber(start + std::strlen(START_BLOCK_KEY));
    m_finish_block = ReadBlockNumber(finish + std::strlen(FINISH_BLOCK_KEY));
    std::memcpy(m_image_file_name, link_file_name, prefix_length);
    std::memcpy(m_image_file_name + prefix_length, image, image_length);
    m_image_file_name[prefix_length + image_length] = '\0';
}
