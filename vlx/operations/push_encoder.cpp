/*
 * Compresses samples that the caller hands over in pieces and writes the result through the
 * caller's callbacks. The compressor is told the full length when it starts, so there are two
 * paths: after Expect, Write feeds the compressor directly; without it, Write collects the samples
 * in an unnamed file that Finish encodes once the length is known. The order is Expect (optional),
 * Write, Finish; tag fields can be set until Finish and are written after the audio. The first
 * recorded failure sticks, and Expect, Write, Finish and SetTagString then return it.
 */
#include "operations/push_encoder.h"

#include <new>
#include <string>
#include <vector>

#include "codec/predictor/predictor_levels.h"
#include "container/compressor_interface.h"
#include "io/error_codes.h"
#include "io/file_utils.h"
#include "operations/operation_failure.h"
#include "threads/processor_count.h"
#include "wav/wave_header.h"

namespace {

// The restored WAV file, header included, must fit a signed 32-bit size,
// as for a WAV file compressed by name.
constexpr int64_t MAX_FILE_BYTES = 0x7FFFFFFF;
constexpr int64_t HEADER_BYTES = static_cast<int64_t>(sizeof(WaveHeader));
// The spool is read back in pieces of this many bytes (whole blocks).
constexpr int64_t SPOOL_PIECE_BLOCKS = 16384;

}  // namespace

// format must have a nonzero nBlockAlign, because Expect and Write divide by it. fields_ has no
// file behind it and just holds the fields until SaveTag copies them.
CPushEncoder::CPushEncoder(const IOCallbacks& output, const WaveFormat& format, int32_t level,
                           int32_t threads)
    : callbacks_(output),
      output_(output),
      format_(format),
      level_(level),
      threads_(ResolveThreadCount(threads)),
      fields_(static_cast<CIO*>(nullptr), false) {}

CPushEncoder::~CPushEncoder() {
    // Still set only when encoding started but Finish did not get as far as releasing the
    // compressor.
    if (compressor_) compressor_->Kill();
}

int32_t CPushEncoder::CheckArguments(int32_t sample_rate, int32_t channels, int32_t bits,
                                     int32_t level, int32_t threads) {
    if (channels != 1 && channels != 2) return ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT;
    if (bits != 8 && bits != 16 && bits != 24) return ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH;
    if (sample_rate <= 0) return ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE;
    // A thread count of 0 passes and is left to ResolveThreadCount.
    if (!IsValidCompressionLevel(level) || threads < 0) return ERROR_INVALID_FUNCTION_PARAMETER;
    return ERROR_SUCCESS;
}

int32_t CPushEncoder::Fail(int32_t code) {
    // Keeps the first code; a 0 is stored as -1, since 0 in failure_ means no failure.
    if (failure_ == 0) failure_ = code != 0 ? code : ERROR_UNDEFINED;
    return failure_;
}

int32_t CPushEncoder::Expect(int64_t blocks) {
    if (failure_ != 0) return failure_;
    // A negative expected_blocks_ means no length was announced. The length can be given once,
    // before the first samples; a refusal here is not recorded, so the encoder stays usable.
    if (finished_ || written_blocks_ > 0 || expected_blocks_ >= 0 || blocks < 1 ||
        blocks > (MAX_FILE_BYTES - HEADER_BYTES) / format_.nBlockAlign)
        return ERROR_INVALID_FUNCTION_PARAMETER;
    expected_blocks_ = blocks;
    return ERROR_SUCCESS;
}

int32_t CPushEncoder::Start(int64_t blocks) {
    // The cast fits, because both callers pass counts already held to the limit in Expect or
    // Write.
    const int32_t audio_bytes = static_cast<int32_t>(blocks * format_.nBlockAlign);
    WaveHeader header;
    FillWaveHeader(&header, audio_bytes, &format_, 0);
    int32_t error = 0;
    compressor_.reset(CreateCompressor(&error, threads_));
    if (!compressor_) return ERROR_UNDEFINED;
    return compressor_->StartToIO(&output_, &format_, audio_bytes, level_,
                                  reinterpret_cast<const unsigned char*>(&header),
                                  static_cast<int32_t>(sizeof header));
}

int32_t CPushEncoder::Write(const unsigned char* samples, int64_t blocks) {
    if (failure_ != 0) return failure_;
    if (finished_) return ERROR_UNDEFINED;
    if (blocks < 0 || (blocks > 0 && samples == nullptr)) return ERROR_BAD_PARAMETER;
    if (blocks == 0) return ERROR_SUCCESS;
    const int64_t limit = (MAX_FILE_BYTES - HEADER_BYTES) / format_.nBlockAlign;
    // Compared by subtraction, so a huge count cannot overflow a sum. In the same way, with 900 of
    // 1000 expected blocks written, 200 more fail the next test because 200 > 100.
    if (blocks > limit - written_blocks_) return Fail(ERROR_ORQ_COMPRESS_TOO_MUCH_DATA);
    if (expected_blocks_ >= 0 && blocks > expected_blocks_ - written_blocks_)
        return Fail(ERROR_INVALID_FUNCTION_PARAMETER);
    const int64_t bytes = blocks * format_.nBlockAlign;
    const int32_t result = RunOperation([&]() -> int32_t {
        if (expected_blocks_ >= 0) {
            // The compressor starts with the first samples, so Expect alone writes nothing.
            if (!compressor_) {
                const int32_t started = Start(expected_blocks_);
                if (started != 0) return started;
            }
            return compressor_->AddData(samples, static_cast<int32_t>(bytes));
        }
        if (!spool_) {
            spool_.reset(new CStdLibFileIO());
            if (spool_->CreateUnnamed() != 0) return ERROR_IO_WRITE;
        }
        return WriteExactly(spool_.get(), samples, static_cast<uint32_t>(bytes));
    });
    if (result != 0) return Fail(result);
    written_blocks_ += blocks;
    return ERROR_SUCCESS;
}

int32_t CPushEncoder::EncodeSpool() {
    const int32_t started = Start(written_blocks_);
    if (started != 0) return started;
    if (spool_->Seek(0, SEEK_FROM_START) != 0) return ERROR_IO_READ;
    std::vector<unsigned char> piece(static_cast<size_t>(SPOOL_PIECE_BLOCKS * format_.nBlockAlign));
    int64_t left = written_blocks_ * format_.nBlockAlign;
    while (left > 0) {
        // With 4-byte blocks a piece is 65,536 bytes, so 40,000 blocks (160,000 bytes) go as
        // 65,536, 65,536 and 28,928. Both sizes are multiples of the block size, so no piece
        // splits a block.
        const int64_t count = left < static_cast<int64_t>(piece.size())
                                  ? left
                                  : static_cast<int64_t>(piece.size());
        const int32_t read = ReadExactly(spool_.get(), piece.data(), static_cast<uint32_t>(count));
        if (read != 0) return ERROR_IO_READ;
        const int32_t added = compressor_->AddData(piece.data(), static_cast<int32_t>(count));
        if (added != 0) return added;
        left -= count;
    }
    spool_.reset();
    return ERROR_SUCCESS;
}

int32_t CPushEncoder::Finish() {
    if (failure_ != 0) return failure_;
    if (finished_) return ERROR_UNDEFINED;
    // Not recorded as a failure: the caller may still write samples and finish again.
    if (written_blocks_ == 0) return ERROR_BAD_PARAMETER;
    if (expected_blocks_ >= 0 && written_blocks_ != expected_blocks_)
        return Fail(ERROR_INVALID_FUNCTION_PARAMETER);
    // Set before the work starts, so a second call cannot finish the output twice.
    finished_ = true;
    const int32_t result = RunOperation([&]() -> int32_t {
        if (!compressor_) {
            const int32_t encoded = EncodeSpool();
            if (encoded != 0) return encoded;
        }
        const int32_t done = compressor_->Finish(nullptr, 0, 0);
        // Released even when finishing failed, and before SaveTag works on the same output_; the
        // destructor then has nothing to kill.
        compressor_.reset();
        if (done != 0) return done;
        if (output_.GetSize() < 0) return ERROR_INPUT_FILE_TOO_LARGE;
        const int32_t saved = SaveTag();
        if (saved != 0) return saved;
        return output_.Flush();
    });
    return result != 0 ? Fail(result) : ERROR_SUCCESS;
}

int32_t CPushEncoder::SetTagString(const char* name, const char* value) {
    if (failure_ != 0) return failure_;
    if (finished_) return ERROR_UNDEFINED;
    if (name == nullptr) return ERROR_BAD_PARAMETER;
    const bool removing = value == nullptr || value[0] == '\0';
    return RunOperation([&]() -> int32_t {
        // Removing reports -1 by design; only a failed store is an error.
        const int32_t stored = fields_.SetField(name, value, -1, 0);
        return removing || stored == 0 ? ERROR_SUCCESS : ERROR_BAD_PARAMETER;
    });
}

// The fields go through a tag object on the finished file, in their order,
// exactly as saving them to that file by name would.
int32_t CPushEncoder::SaveTag() {
    // Without fields the output stays as the compressor left it.
    if (fields_.GetFieldCount() == 0) return ERROR_SUCCESS;
    CFileTag writer(&output_, true);
    for (int32_t i = 0; i < fields_.GetFieldCount(); i++) {
        const CFileTagField* field = fields_.GetTagField(i);
        writer.SetField(field->GetFieldName(), field->GetFieldValue(), field->GetFieldValueSize(),
                        field->GetFieldFlags());
    }
    const int32_t saved = writer.Save(false);
    return saved == -1 ? ERROR_UNDEFINED : saved;
}
