#ifndef VLX_IO_ERROR_TEXT_H
#define VLX_IO_ERROR_TEXT_H

#include <cstdint>

// The text of a result code, from the 24-entry table the console prints
// beside the code; "Unknown error code" for any other value.
const char* GetErrorText(int32_t code);

// Entries of the table in search order, for listings and tests.
struct ErrorTextEntry {
    int32_t code;
    const char* text;
};
extern const ErrorTextEntry ERROR_TEXT_TABLE[];
extern const int32_t ERROR_TEXT_TABLE_SIZE;

#endif
