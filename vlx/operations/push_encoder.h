#ifndef VLX_OPERATIONS_PUSH_ENCODER_H
#define VLX_OPERATIONS_PUSH_ENCODER_H

#include <cstdint>
#include <memory>

#include "io/callback_io.h"
#include "io/push_output_io.h"
#include "io/std_lib_file_io.h"
#include "tag/file_tag.h"
#include "wav/wave_format.h"

class IORQCompress;

// Compression of PCM that a caller pushes, written through the caller's
// write and seek callbacks. The file is the one compressing a WAV file
// with the canonical 44-byte header of the same samples writes: that
// header is stored, and the seek table is sized from the length it states.
// So the length must be known before the first frame goes out: announced
// (Expect), the frames go out as they fill; otherwise the samples wait in
// an unnamed temporary file and are encoded at Finish. Tag fields set on
// the way are saved at the end as a tag save on the finished file would.
//
// Results are the container's codes. The first failure sticks: every later
// call returns it.
class CPushEncoder {
public:
    // The arguments are checked by Create.
    CPushEncoder(const IOCallbacks& output, const WaveFormat& format, int32_t level,
                 int32_t threads);
    ~CPushEncoder();

    CPushEncoder(const CPushEncoder&) = delete;
    CPushEncoder& operator=(const CPushEncoder&) = delete;

    // 0, or 1007, 1005, 1006 for the format and 1012 for the level or the
    // thread count.
    static int32_t CheckArguments(int32_t sample_rate, int32_t channels, int32_t bits,
                                  int32_t level, int32_t threads);

    // The blocks that will be written in all; 1012 after the first write,
    // below 1, or past what the format holds.
    int32_t Expect(int64_t blocks);
    // `blocks` blocks of WAV data bytes.
    int32_t Write(const unsigned char* samples, int64_t blocks);
    // 0, or 5000 for a null name; a null or empty value removes.
    int32_t SetTagString(const char* name, const char* value);
    int32_t Finish();

private:
    int32_t Fail(int32_t code);
    // Creates the compressor and writes the start header for `blocks`.
    int32_t Start(int64_t blocks);
    int32_t EncodeSpool();
    int32_t SaveTag();

    IOCallbacks callbacks_;
    CPushOutputIO output_;
    WaveFormat format_{};
    int32_t level_ = 0;
    int32_t threads_ = 1;
    int64_t expected_blocks_ = -1;
    int64_t written_blocks_ = 0;
    int32_t failure_ = 0;
    bool finished_ = false;
    std::unique_ptr<CStdLibFileIO> spool_;
    CFileTag fields_;
    std::unique_ptr<IORQCompress> compressor_;
};

#endif
