/*
 * Maps a result code to its text by a linear search through a constant table. Codes are matched by
 * value, so gaps between the number ranges do no harm, and an entry's place matters only to
 * listings that walk the table, as long as no code appears twice.
 */
#include "io/error_text.h"

#include "io/error_codes.h"

// Spellings are the program's established vocabulary and stay as they are.
const ErrorTextEntry ERROR_TEXT_TABLE[] = {
    {ERROR_IO_READ, "I/O read error"},
    {ERROR_IO_WRITE, "I/O write error"},
    {ERROR_INVALID_INPUT_FILE, "invalid input file"},
    {ERROR_INVALID_OUTPUT_FILE, "invalid output file"},
    {ERROR_INPUT_FILE_TOO_LARGE, "input file file too large"},
    {ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH, "input file unsupported bit depth"},
    {ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE, "input file unsupported sample rate"},
    {ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT, "input file unsupported channel count"},
    {ERROR_INPUT_FILE_TOO_SMALL, "input file too small"},
    {ERROR_INVALID_CHECKSUM, "invalid checksum"},
    {ERROR_DECOMPRESSING_FRAME, "decompressing frame"},
    {ERROR_INITIALIZING_UNVLX, "initializing unvlx"},
    {ERROR_INVALID_FUNCTION_PARAMETER, "invalid function parameter"},
    {ERROR_UNSUPPORTED_FILE_TYPE, "unsupported file type"},
    {ERROR_UNSUPPORTED_FILE_VERSION, "unsuported file version"},
    {ERROR_INSUFFICIENT_MEMORY, "insufficient memory"},
    {ERROR_LOADING_VLX_DLL, "loading VLX.dll"},
    {ERROR_LOADING_VLXINFO_DLL, "loading VLXinfo.dll"},
    {ERROR_LOADING_UNVLX_DLL, "loading unVLX.dll"},
    {ERROR_USER_STOPPED_PROCESSING, "user stopped processing"},
    {ERROR_SKIPPED, "skipped..."},
    {ERROR_BAD_PARAMETER, "bad parameter"},
    {ERROR_ORQ_COMPRESS_TOO_MUCH_DATA, "ORQ compress too much data"},
    {ERROR_UNDEFINED, "undefined"},
};

// Derived from the array, so a new entry is counted without a second edit. It has to be computed
// where the array is defined, because the header declares the array without a bound.
const int32_t ERROR_TEXT_TABLE_SIZE =
    static_cast<int32_t>(sizeof ERROR_TEXT_TABLE / sizeof ERROR_TEXT_TABLE[0]);

const char* GetErrorText(int32_t code) {
    // For example, 1001 matches at i = 1, while -1 is found only at the last entry, i = 23.
    for (int32_t i = 0; i < ERROR_TEXT_TABLE_SIZE; i++)
        if (ERROR_TEXT_TABLE[i].code == code) return ERROR_TEXT_TABLE[i].text;
    // ERROR_SUCCESS has no entry, so 0 ends up here too.
    return "Unknown error code";
}
