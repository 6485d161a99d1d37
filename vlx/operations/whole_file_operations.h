#ifndef VLX_OPERATIONS_WHOLE_FILE_OPERATIONS_H
#define VLX_OPERATIONS_WHOLE_FILE_OPERATIONS_H

#include <cstdint>

#include "operations/progress_helper.h"

// The four whole-file operations. Each runs to completion on the caller's
// thread, reports progress through `percent` and `callback` (both may be
// null for compression), honours `kill_flag` (pause -1, stop any other
// non-zero value: 4000) and returns one error code, 0 on success. No
// exception leaves them; everything they create is released before they
// return. Inputs are opened read-only. An output that names one of the
// inputs (the input, or a link file's image, under any spelling) gives 1003
// before anything is opened for writing. Outputs are written as
// io/output_file.h describes: a failed or stopped operation leaves no new
// file and an existing one as it was.
//
// `threads` (last, 1 by default) is how many worker threads code the
// frames: 0 means one per processor the process may use, more than 1024
// counts as 1024. Every count writes the same bytes and reports the same
// progress and result; only the time and the memory (a few frames per
// thread) change.

// What a compression can tell beyond its code: why the input was refused
// or stopped, in one line for the user; empty when the code says it all.
struct CompressReport {
    char reason[256];
};

// Compresses the WAV file `input` to `output` at `level` (1000 ... 6000).
// A source that delivers nothing before its announced end gives 1000. A
// refused input is refused before the output is created. `report`, when
// given, receives the reason of a failure. The input is read a frame at a
// time, so progress comes once a frame; `fine_progress` reads it in about
// a hundredth of its length instead (a frame at most), for callers that
// promise a report about every whole percent. The bytes are the same.
int32_t CompressFile(const char* input, const char* output, int32_t level, int32_t* percent,
                     ProgressCallback callback, int32_t* kill_flag,
                     CompressReport* report = nullptr, int32_t threads = 1,
                     bool fine_progress = false);

// Restores the WAV file; a null `output` verifies instead.
int32_t DecompressFile(const char* input, const char* output, int32_t* percent,
                       ProgressCallback callback, int32_t* kill_flag, int32_t threads = 1);

// Decodes every block and checks every complete frame's CRC (1009).
int32_t VerifyFile(const char* input, int32_t* percent, ProgressCallback callback,
                   int32_t* kill_flag, int32_t threads = 1);

// Re-encodes `input` at `level`; 4001 without creating `output` when a
// current-version input already has that level. The input's tag is copied
// after the WAV trailer.
int32_t ConvertFile(const char* input, const char* output, int32_t level, int32_t* percent,
                    ProgressCallback callback, int32_t* kill_flag, int32_t threads = 1);

enum ProcessMode : int32_t {
    PROCESS_VERIFY = 0,
    PROCESS_DECOMPRESS = 1,
    PROCESS_CONVERT = 2,
};

// The routine behind the last three. 1012 for a missing input, percent
// output or kill flag.
int32_t ProcessCompressedFile(const char* input, const char* output, int32_t mode, int32_t level,
                              int32_t* percent, ProgressCallback callback, int32_t* kill_flag,
                              int32_t threads = 1);

#endif
