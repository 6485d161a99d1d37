/*
 * Collects PCM bytes until a full frame is pending, then has the file creator encode it. Both ways
 * to start end in StartCommon, which sizes the buffer from the creator's frame length. Data then
 * comes in through AddData, AddFromSource or a caller's own lock and unlock pair, and each of them
 * passes through UnlockBuffer, which moves filled_ and normally runs ProcessBuffer. The bytes
 * between consumed_ and filled_ are those not encoded yet. Finish encodes them as a last frame
 * before the creator gets the trailer.
 */
#include "container/orq_compressor.h"

#include <cstring>
#include <new>

#include "io/error_codes.h"
#include "io/std_lib_file_io.h"

IORQCompress* CreateCompressor(int32_t* error) { return CreateCompressor(error, 1); }

IORQCompress* CreateCompressor(int32_t* error, int32_t threads) {
    if (error) *error = 0;
    IORQCompress* compressor = new (std::nothrow) CORQCompress(threads);
    if (compressor == nullptr && error) *error = ERROR_INSUFFICIENT_MEMORY;
    return compressor;
}

CORQCompress::CORQCompress(int32_t threads) : creator_(new CORQFileCreator()) {
    creator_->SetThreadCount(threads);
}

// The frame encoder inside the creator points at the output file, so the
// creator goes before the file it writes to.
CORQCompress::~CORQCompress() {
    // Swapping with an empty vector gives the memory back at once; clear() would keep the
    // capacity.
    std::vector<unsigned char>().swap(buffer_);
    creator_.reset();
    owned_output_.reset();
}

int32_t CORQCompress::StartToFile(const char* output_name, const WaveFormat* format,
                                  int32_t max_audio_bytes, int32_t level,
                                  const unsigned char* header_data, int32_t header_bytes) {
    std::unique_ptr<CIO> file(new (std::nothrow) CStdLibFileIO());
    if (!file) return ERROR_INSUFFICIENT_MEMORY;
    // A null name and a failed Create give the same error. The new file object is then destroyed
    // here, and owned_output_ keeps what it held before.
    if (output_name == nullptr || file->Create(output_name) != 0) return ERROR_INVALID_OUTPUT_FILE;
    owned_output_ = std::move(file);
    return StartCommon(owned_output_.get(), format, max_audio_bytes, level, header_data,
                       header_bytes);
}

int32_t CORQCompress::StartToIO(CIO* output, const WaveFormat* format, int32_t max_audio_bytes,
                                int32_t level, const unsigned char* header_data,
                                int32_t header_bytes) {
    // Without an owned file, Finish leaves closing to the caller of StartToIO.
    owned_output_.reset();
    return StartCommon(output, format, max_audio_bytes, level, header_data, header_bytes);
}

int32_t CORQCompress::StartCommon(CIO* output, const WaveFormat* format, int32_t max_audio_bytes,
                                  int32_t level, const unsigned char* header_data,
                                  int32_t header_bytes) {
    output_ = output;
    const int32_t result =
        creator_->Start(output, format, max_audio_bytes, level, header_data, header_bytes);
    if (result != 0) return result;

    std::vector<unsigned char>().swap(buffer_);
    // Cleared before the allocation, so that when resize throws LockBuffer returns null and
    // ProcessBuffer an error instead of using an empty buffer.
    has_buffer_ = false;
    try {
        buffer_.resize(static_cast<size_t>(creator_->GetFullFrameBytes()));
    } catch (const std::bad_alloc&) {
        return ERROR_INSUFFICIENT_MEMORY;
    }
    has_buffer_ = true;
    buffer_size_ = creator_->GetFullFrameBytes();
    filled_ = consumed_ = 0;
    locked_ = false;
    // A copy, because AddFromSource needs the block align long after the caller's format pointer
    // may have gone.
    format_ = *format;
    return 0;
}

int32_t CORQCompress::GetBufferSpace() { return buffer_size_ - filled_; }

// Returns null before a start has succeeded and also while a lock is held. The pointer is good
// only until UnlockBuffer, since processing moves the remaining bytes to the front.
unsigned char* CORQCompress::LockBuffer(int32_t* free_bytes) {
    if (!has_buffer_ || locked_) return nullptr;
    locked_ = true;
    if (free_bytes) *free_bytes = GetBufferSpace();
    return buffer_.data() + filled_;
}

int32_t CORQCompress::UnlockBuffer(int32_t added, bool process) {
    if (!locked_) return ERROR_UNDEFINED;
    // Counts outside the free area are pulled in, not refused: with 100 bytes free, 150 counts as
    // 100 and -5 as 0.
    if (added < 0 || added > GetBufferSpace()) added = added < 0 ? 0 : GetBufferSpace();
    filled_ += added;
    locked_ = false;
    return process ? ProcessBuffer(false) : 0;
}

// Splits input of any length at the frame end. With a frame of 1000 bytes and 300 pending, a count
// of 2000 is taken as 700, 1000 and 300; the first two each complete a frame and the last 300 stay
// pending. A count of zero or less changes nothing.
int32_t CORQCompress::AddData(const unsigned char* data, int32_t count) {
    if (!has_buffer_) return ERROR_INSUFFICIENT_MEMORY;
    if (count > 0 && data == nullptr) return ERROR_BAD_PARAMETER;
    int32_t taken = 0;
    while (taken < count) {
        int32_t space = 0;
        unsigned char* free_area = LockBuffer(&space);
        if (free_area == nullptr) return ERROR_UNDEFINED;
        if (space <= 0) {
            // The lock must be released even on failure, or later LockBuffer calls would return
            // null.
            UnlockBuffer(0, false);
            return ERROR_UNDEFINED;
        }
        const int32_t n = count - taken < space ? count - taken : space;
        std::memcpy(free_area, data + taken, static_cast<size_t>(n));
        taken += n;
        const int32_t result = UnlockBuffer(n, true);
        if (result != 0) return result;
    }
    return 0;
}

// Makes a single read, of no more than completes the pending frame, so a caller loops to take in a
// whole source. A max_bytes of zero or less sets no limit.
int32_t CORQCompress::AddFromSource(CInputSource* source, int32_t max_bytes, int32_t* added) {
    if (source == nullptr) return ERROR_BAD_PARAMETER;
    if (added) *added = 0;
    int32_t space = 0;
    unsigned char* free_area = LockBuffer(&space);
    if (free_area == nullptr) return ERROR_INSUFFICIENT_MEMORY;
    if (space <= 0) {
        UnlockBuffer(0, false);
        return ERROR_INSUFFICIENT_MEMORY;
    }

    int32_t bytes = 0;
    const int32_t wanted = creator_->GetFullFrameBytes() - (filled_ - consumed_);
    if (wanted > 0) {
        int32_t n = space;
        if (max_bytes > 0 && max_bytes < n) n = max_bytes;
        if (wanted < n) n = wanted;
        const int32_t block_align = format_.nBlockAlign > 0 ? format_.nBlockAlign : 1;
        int32_t blocks_read = 0;
        // Rounded down to whole blocks: a limit of 10 bytes with 4-byte blocks asks for 2 blocks,
        // which adds 8 bytes at most.
        if (source->ReadBlocks(free_area, n / block_align, &blocks_read) != 0) {
            UnlockBuffer(0, false);
            return ERROR_IO_READ;
        }
        bytes = blocks_read * block_align;
        // Stored before the frame is encoded, so the count is right even when the call then
        // returns an encoding error.
        if (added) *added = bytes;
    }
    return UnlockBuffer(bytes, true);
}

int32_t CORQCompress::Finish(const unsigned char* trailer_data, int32_t trailer_bytes,
                             int32_t wav_trailer_bytes) {
    if (!has_buffer_) return ERROR_UNDEFINED;
    int32_t result = ProcessBuffer(true);
    if (result == 0) result = creator_->Finish(trailer_data, trailer_bytes, wav_trailer_bytes);
    // The file is closed even when encoding or the trailer failed. The earlier error is the one
    // returned; a failed close counts only if there was none.
    if (owned_output_) {
        const int32_t closed = owned_output_->Close();
        if (result == 0 && closed != 0) result = ERROR_IO_WRITE;
    }
    return result;
}

int32_t CORQCompress::Kill() { return 0; }

int32_t CORQCompress::ProcessBuffer(bool finishing) {
    if (!has_buffer_) return ERROR_UNDEFINED;
    try {
        const int32_t full = creator_->GetFullFrameBytes();
        // Normally only a full frame is encoded: 300 pending of 1000 bytes wait. When finishing,
        // the threshold of 0 lets those 300 through as a short frame; the loop condition then
        // still holds at 0 pending, and the test for n == 0 ends it.
        const int32_t threshold = finishing ? 0 : full;
        while (filled_ - consumed_ >= threshold) {
            const int32_t pending = filled_ - consumed_;
            const int32_t n = pending < full ? pending : full;
            if (n == 0) break;
            const int32_t result = creator_->EncodeFrame(buffer_.data() + consumed_, n);
            if (result != 0) return result;
            consumed_ += n;
        }
        if (consumed_ != 0) {
            const int32_t rest = filled_ - consumed_;
            // memmove, because the two areas overlap when the rest is longer than the part
            // consumed.
            if (rest > 0)
                std::memmove(buffer_.data(), buffer_.data() + consumed_, static_cast<size_t>(rest));
            filled_ = rest;
            consumed_ = 0;
        }
    } catch (...) {
        // Exceptions from the encoder become an error code here and do not reach the caller.
        return ERROR_UNDEFINED;
    }
    return 0;
}
