/*
 * Ties the public version text, format numbers and result codes to the internal ones at compile
 * time, and answers the version and error text queries. The assertions produce no code at run
 * time; they are what lets a listed internal code be handed to a caller unconverted.
 */
#include <vlx.h>

#include "container/compressed_format.h"
#include "io/error_codes.h"
#include "io/error_text.h"
#include "io/program_version.h"

namespace {

// Recursion makes this usable as a constant expression. The end mark is tested only after both
// characters matched, so neither string is read past its end: "1.2" against "1.20" stops at the
// fourth position, where the end mark differs from '0'.
constexpr bool SameText(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || SameText(a + 1, b + 1));
}

}  // namespace

// The public numbers are the program's own; a change on either side breaks
// the build here instead of the callers.
static_assert(SameText(VLX_VERSION_STRING, VLX_PROGRAM_VERSION), "program version");
static_assert(VLX_FORMAT_WRITTEN == FILE_VERSION_WRITTEN, "format written");
static_assert(VLX_FORMAT_OLDEST_READ == FILE_VERSION_OLDEST_DECODED, "oldest format read");
// Names may differ between the two sides; only the numbers must agree. One unequal pair fails the
// whole assertion under a single message, and a new code is covered only once its pair is added
// here.
static_assert(VLX_ERROR_UNDEFINED == ERROR_UNDEFINED && VLX_ERROR_IO_READ == ERROR_IO_READ &&
                  VLX_ERROR_IO_WRITE == ERROR_IO_WRITE &&
                  VLX_ERROR_INVALID_INPUT_FILE == ERROR_INVALID_INPUT_FILE &&
                  VLX_ERROR_INVALID_OUTPUT_FILE == ERROR_INVALID_OUTPUT_FILE &&
                  VLX_ERROR_INPUT_FILE_TOO_LARGE == ERROR_INPUT_FILE_TOO_LARGE &&
                  VLX_ERROR_UNSUPPORTED_BIT_DEPTH == ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH &&
                  VLX_ERROR_UNSUPPORTED_SAMPLE_RATE == ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE &&
                  VLX_ERROR_UNSUPPORTED_CHANNEL_COUNT ==
                      ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT &&
                  VLX_ERROR_INPUT_FILE_TOO_SMALL == ERROR_INPUT_FILE_TOO_SMALL &&
                  VLX_ERROR_INVALID_CHECKSUM == ERROR_INVALID_CHECKSUM &&
                  VLX_ERROR_DECOMPRESSING_FRAME == ERROR_DECOMPRESSING_FRAME &&
                  VLX_ERROR_INITIALIZING_DECODER == ERROR_INITIALIZING_UNVLX &&
                  VLX_ERROR_INVALID_FUNCTION_PARAMETER == ERROR_INVALID_FUNCTION_PARAMETER &&
                  VLX_ERROR_UNSUPPORTED_FILE_TYPE == ERROR_UNSUPPORTED_FILE_TYPE &&
                  VLX_ERROR_UNSUPPORTED_FILE_VERSION == ERROR_UNSUPPORTED_FILE_VERSION &&
                  VLX_ERROR_INSUFFICIENT_MEMORY == ERROR_INSUFFICIENT_MEMORY &&
                  VLX_ERROR_LOADING_COMPRESSOR == ERROR_LOADING_VLX_DLL &&
                  VLX_ERROR_LOADING_INFO == ERROR_LOADING_VLXINFO_DLL &&
                  VLX_ERROR_LOADING_DECOMPRESSOR == ERROR_LOADING_UNVLX_DLL &&
                  VLX_ERROR_USER_STOPPED_PROCESSING == ERROR_USER_STOPPED_PROCESSING &&
                  VLX_ERROR_SKIPPED == ERROR_SKIPPED &&
                  VLX_ERROR_BAD_PARAMETER == ERROR_BAD_PARAMETER &&
                  VLX_ERROR_COMPRESS_TOO_MUCH_DATA == ERROR_ORQ_COMPRESS_TOO_MUCH_DATA,
              "result codes");

extern "C" {

// The text is static, so the caller must not free it. It equals VLX_VERSION_STRING by the first
// assertion above.
const char* vlx_version(void) { return VLX_PROGRAM_VERSION; }

// The program never prints a text for success, so its table has none.
const char* vlx_error_text(int32_t code) { return code == VLX_OK ? "no error" : GetErrorText(code); }

}  // extern "C"
