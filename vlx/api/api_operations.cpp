/*
 * Each entry point checks its arguments, builds a CApiRun on the stack, lends its percent, kill
 * flag and static Report to the operation, and calls Complete with the result before returning it.
 * Refused arguments return before a run exists, so the caller's callback is not called for them.
 */
#include <cstdio>

#include <vlx.h>

#include "api/api_run.h"
#include "codec/predictor/predictor_levels.h"
#include "operations/whole_file_operations.h"

// The library's face of the four whole-file operations: argument checks
// that the command line makes before it calls them, then the operation
// itself through a bridge for the callback and the kill flag.

namespace {

// Zero threads is accepted and passed on; only negative counts are refused. Output and level are
// checked by the calls that take them.
bool ValidCommon(const char* input, int32_t threads) { return input != nullptr && threads >= 0; }

}  // namespace

extern "C" {

int32_t vlx_compress_file(const char* input, const char* output, int32_t level,
                          vlx_progress_callback progress, void* user, vlx_kill_flag* kill,
                          int32_t threads) {
    // A null reason with size 0 is the accepted way to ask for no text.
    return vlx_compress_file_with_reason(input, output, level, progress, user, kill, threads,
                                         nullptr, 0);
}

int32_t vlx_compress_file_with_reason(const char* input, const char* output, int32_t level,
                                      vlx_progress_callback progress, void* user,
                                      vlx_kill_flag* kill, int32_t threads, char* reason,
                                      size_t reason_size) {
    // Emptied before the checks, so a refusal or a success leaves an empty string and not the
    // caller's old text.
    if (reason != nullptr && reason_size > 0) reason[0] = '\0';
    // Refusing a null reason with a nonzero size is what lets the copy at the end test reason_size
    // alone.
    if (!ValidCommon(input, threads) || output == nullptr || !IsValidCompressionLevel(level) ||
        (reason == nullptr && reason_size > 0))
        return VLX_ERROR_INVALID_FUNCTION_PARAMETER;
    // Must exist before the operation starts, because Report finds it through the thread's
    // pointer, and must outlive it, because the operation gets pointers into it. If the caller's
    // flag already reads pause, the wait happens here.
    CApiRun run(progress, user, kill);
    CompressReport report;
    const int32_t result = CompressFile(input, output, level, run.Percent(), CApiRun::Report,
                                        run.KillFlag(), &report, threads, true);
    run.Complete(result);
    // The text is cut to fit and always terminated: a size of 8 keeps at most 7 characters.
    if (result != 0 && reason_size > 0) std::snprintf(reason, reason_size, "%s", report.reason);
    return result;
}

int32_t vlx_decompress_file(const char* input, const char* output,
                            vlx_progress_callback progress, void* user, vlx_kill_flag* kill,
                            int32_t threads) {
    if (!ValidCommon(input, threads) || output == nullptr)
        return VLX_ERROR_INVALID_FUNCTION_PARAMETER;
    CApiRun run(progress, user, kill);
    const int32_t result = DecompressFile(input, output, run.Percent(), CApiRun::Report, run.KillFlag(),
                          threads);
    run.Complete(result);
    return result;
}

int32_t vlx_verify_file(const char* input, vlx_progress_callback progress, void* user,
                        vlx_kill_flag* kill, int32_t threads) {
    // Verification takes no output path and no level, so the common check is enough.
    if (!ValidCommon(input, threads)) return VLX_ERROR_INVALID_FUNCTION_PARAMETER;
    CApiRun run(progress, user, kill);
    const int32_t result = VerifyFile(input, run.Percent(), CApiRun::Report, run.KillFlag(), threads);
    run.Complete(result);
    return result;
}

int32_t vlx_convert_file(const char* input, const char* output, int32_t level,
                         vlx_progress_callback progress, void* user, vlx_kill_flag* kill,
                         int32_t threads) {
    if (!ValidCommon(input, threads) || output == nullptr || !IsValidCompressionLevel(level))
        return VLX_ERROR_INVALID_FUNCTION_PARAMETER;
    CApiRun run(progress, user, kill);
    const int32_t result = ConvertFile(input, output, level, run.Percent(), CApiRun::Report, run.KillFlag(),
                       threads);
    run.Complete(result);
    return result;
}

}  // extern "C"
