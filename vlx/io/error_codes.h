/*
 * Plain int32_t constants, zero for success and non-zero for every other outcome, so a caller can
 * compare with ERROR_SUCCESS and pass a failure up unchanged, as ReadExactly does. A code added
 * here needs its own entry in ERROR_TEXT_TABLE, or GetErrorText returns its fallback text for it.
 */
#ifndef VLX_IO_ERROR_CODES_H
#define VLX_IO_ERROR_CODES_H

#include <cstdint>

// The signed result codes every vlx operation returns. The console's message
// table (io/error_text.*) gives each its text.
constexpr int32_t ERROR_SUCCESS = 0;
// The only negative code, and the value CIO gives for failures of Open, Seek and the like, so a
// failure test must compare with zero, not look for positive values.
constexpr int32_t ERROR_UNDEFINED = -1;
constexpr int32_t ERROR_IO_READ = 1000;
constexpr int32_t ERROR_IO_WRITE = 1001;
constexpr int32_t ERROR_INVALID_INPUT_FILE = 1002;
constexpr int32_t ERROR_INVALID_OUTPUT_FILE = 1003;
constexpr int32_t ERROR_INPUT_FILE_TOO_LARGE = 1004;
constexpr int32_t ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH = 1005;
constexpr int32_t ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE = 1006;
constexpr int32_t ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT = 1007;
constexpr int32_t ERROR_INPUT_FILE_TOO_SMALL = 1008;
constexpr int32_t ERROR_INVALID_CHECKSUM = 1009;
constexpr int32_t ERROR_DECOMPRESSING_FRAME = 1010;
constexpr int32_t ERROR_INITIALIZING_UNVLX = 1011;
constexpr int32_t ERROR_INVALID_FUNCTION_PARAMETER = 1012;
constexpr int32_t ERROR_UNSUPPORTED_FILE_TYPE = 1013;
constexpr int32_t ERROR_UNSUPPORTED_FILE_VERSION = 1014;
constexpr int32_t ERROR_INSUFFICIENT_MEMORY = 2000;
constexpr int32_t ERROR_LOADING_VLX_DLL = 3000;
constexpr int32_t ERROR_LOADING_VLXINFO_DLL = 3001;
constexpr int32_t ERROR_LOADING_UNVLX_DLL = 3002;
constexpr int32_t ERROR_USER_STOPPED_PROCESSING = 4000;
constexpr int32_t ERROR_SKIPPED = 4001;
constexpr int32_t ERROR_BAD_PARAMETER = 5000;
constexpr int32_t ERROR_ORQ_COMPRESS_TOO_MUCH_DATA = 6000;

#endif
