#include "container/corq_file_creator.h"

#include <cstring>
#include <new>

#include "codec/bits/bit_array.h"
#include "codec/compress_core.h"
#include "container/compressed_format.h"
#include "container/parallel_frame_encoder.h"
#include "io/error_codes.h"
#include "io/file_utils.h"
#include "tag/tag_end.h"

namespace {

constexpr int32_t UNKNOWN_AUDIO_BYTES = 2147483647;

}  // namespace

CORQFileCreator::CORQFileCreator() = default;
// Frames handed over before a failure elsewhere (the input, a stop) are
// written as a single encoder would have written them, so that a pipe
// receives the same bytes; after a frame of its own failed, nothing more.
CORQFileCreator::~CORQFileCreator() {
    if (parallel_ && !frame_failed_) JoinAllFrames();
    parallel_.reset();
}

int32_t CORQFileCreator::Start(CIO* output, const WaveFormat* format, int32_t max_audio_bytes,
                               int32_t level, const unsigned char* header_data,
                               int32_t header_bytes) {
    if (output == nullptr || format == nullptr) return ERROR_BAD_PARAMETER;
    if (format->nChannels != 1 && format->nChannels != 2)
        return ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT;
    const int32_t bits = format->wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24) return ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH;

    blocks_per_frame_ = static_cast<int32_t>(BLOCKS_PER_FRAME_WRITTEN);
    output_ = output;
    try {
        encoder_.reset(new CCompressCore(output, format, blocks_per_frame_, level));
    } catch (int code) {
        return code != 0 ? code : ERROR_UNDEFINED;
    } catch (const std::bad_alloc&) {
        return ERROR_INSUFFICIENT_MEMORY;
    }
    format_ = *format;
    // The block align is derived here rather than trusted from the record,
    // so that a caller's inconsistent format cannot divide by zero.
    block_align_ = bits / 8 * format->nChannels;
    level_ = level;
    frame_count_ = 0;
    last_frame_blocks_ = blocks_per_frame_;

    const int32_t audio_bytes = max_audio_bytes < 0 ? UNKNOWN_AUDIO_BYTES : max_audio_bytes;
    const int32_t max_blocks = audio_bytes / block_align_;
    const int32_t max_frames =
        max_blocks / blocks_per_frame_ + (max_blocks % blocks_per_frame_ != 0 ? 1 : 0);
    parallel_.reset();
    joined_frames_ = 0;
    joined_peak_level_ = 0;
    frame_failed_ = false;
    const int32_t workers = threads_ < max_frames ? threads_ : max_frames;
    if (workers > 1) {
        try {
            parallel_.reset(new CParallelFrameEncoder(format_, blocks_per_frame_, level, workers));
        } catch (const std::bad_alloc&) {
            return ERROR_INSUFFICIENT_MEMORY;
        }
    }
    return WriteStartHeader(output, format, max_frames, level, header_data, header_bytes);
}

int32_t CORQFileCreator::GetFullFrameBytes() const { return block_align_ * blocks_per_frame_; }

int32_t CORQFileCreator::SetSeekEntry(int32_t index, int32_t position) {
    if (index < 0 || index >= seek_entries_) return ERROR_ORQ_COMPRESS_TOO_MUCH_DATA;
    seek_table_[static_cast<size_t>(index)] = static_cast<uint32_t>(position);
    return 0;
}

int32_t CORQFileCreator::EncodeFrame(const unsigned char* data, int32_t bytes) {
    if (!encoder_) return ERROR_UNDEFINED;
    const int32_t blocks = bytes / block_align_;
    if (blocks < blocks_per_frame_ && last_frame_blocks_ < blocks_per_frame_) return ERROR_UNDEFINED;

    if (parallel_) {
        // The checks that need no encoding come in stream order too: the
        // frames before this one are joined first and fail first.
        if (frame_count_ >= seek_entries_) {
            const int32_t joined = JoinAllFrames();
            return joined != 0 ? joined : ERROR_ORQ_COMPRESS_TOO_MUCH_DATA;
        }
        if (parallel_->IsFull()) {
            const int32_t joined = JoinOldestFrame();
            if (joined != 0) return joined;
        }
        if (parallel_ && !parallel_->HasFallenBack()) {
            const int32_t added = parallel_->Add(data, bytes);
            if (added != ERROR_INSUFFICIENT_MEMORY) {
                if (added != 0) return added;
                last_frame_blocks_ = blocks;
                frame_count_++;
                return 0;
            }
            // No memory for one more frame in flight: the workers stop.
            parallel_->FallBackToCaller();
        }
        // Fallen back (here or when a worker's memory ran out): the frames
        // in flight and this one are encoded here, in order, as the single
        // encoder does.
        if (parallel_) {
            const int32_t joined = JoinAllFrames();
            if (joined != 0) return joined;
            DropParallel();
        }
    }
    return EncodeFrameHere(data, bytes);
}

int32_t CORQFileCreator::EncodeFrameHere(const unsigned char* data, int32_t bytes) {
    const int32_t blocks = bytes / block_align_;

    CBitArray* writer = encoder_->GetBitArray();
    writer->AlignToByte();
    const int32_t start =
        static_cast<int32_t>(static_cast<uint32_t>(output_->Tell()) + writer->GetBitIndex() / 8);
    const int32_t entry = SetSeekEntry(frame_count_, start);
    if (entry != 0) {
        frame_failed_ = true;
        return entry;
    }
    const int32_t result = encoder_->CompressFrame(data, bytes);
    if (result != 0) frame_failed_ = true;
    last_frame_blocks_ = blocks;
    frame_count_++;
    return result;
}

void CORQFileCreator::DropParallel() {
    if (!parallel_) return;
    joined_peak_level_ = parallel_->GetPeakLevel();
    parallel_.reset();
}

int32_t CORQFileCreator::Finish(const unsigned char* trailer_data, int32_t trailer_bytes,
                                int32_t wav_trailer_bytes) {
    if (!encoder_) return ERROR_UNDEFINED;
    if (parallel_) {
        const int32_t joined = JoinAllFrames();
        if (joined != 0) return joined;
    }
    const int32_t flushed = encoder_->GetBitArray()->WriteOut(true);
    if (flushed != 0) return flushed;
    return FinalizeFile(output_, frame_count_, last_frame_blocks_, trailer_data, trailer_bytes,
                        wav_trailer_bytes, GetPeakLevel());
}

int32_t CORQFileCreator::GetPeakLevel() const {
    const int32_t own = encoder_ ? encoder_->GetPeakLevel() : 0;
    const int32_t joined = parallel_ ? parallel_->GetPeakLevel() : joined_peak_level_;
    return own > joined ? own : joined;
}

int32_t CORQFileCreator::JoinOldestFrame() {
    CBitArray* writer = encoder_->GetBitArray();
    writer->AlignToByte();
    const int32_t start =
        static_cast<int32_t>(static_cast<uint32_t>(output_->Tell()) + writer->GetBitIndex() / 8);
    const int32_t entry = SetSeekEntry(joined_frames_, start);
    if (entry != 0) {
        frame_failed_ = true;
        return entry;
    }
    joined_frames_++;
    const int32_t result = parallel_->JoinOldest(encoder_.get());
    if (result != 0) frame_failed_ = true;
    // Fallen back for want of memory: once its frames are joined, the
    // parallel encoder goes, and every later frame is encoded here.
    if (result == 0 && parallel_->HasFallenBack() && parallel_->IsEmpty()) DropParallel();
    return result;
}

int32_t CORQFileCreator::JoinAllFrames() {
    while (parallel_ && !parallel_->IsEmpty()) {
        const int32_t joined = JoinOldestFrame();
        if (joined != 0) return joined;
    }
    return 0;
}

int32_t CORQFileCreator::WriteStartHeader(CIO* output, const WaveFormat* format, int32_t max_frames,
                                          int32_t level, const unsigned char* header_data,
                                          int32_t header_bytes) {
    if (output == nullptr || format == nullptr || max_frames <= 0) return ERROR_BAD_PARAMETER;
    // Any negative count (the WAV reader gives -1 on a pipe) means that no
    // WAV header is stored.
    const bool stores_header = header_bytes >= 0;

    CompressedFileHeader header;
    std::memcpy(header.magic, "VLX ", 4);
    header.version = FILE_VERSION_WRITTEN;
    header.compression_level = static_cast<uint16_t>(level);
    uint16_t flags = FORMAT_FLAG_BIT1 | FORMAT_FLAG_HAS_PEAK_LEVEL | FORMAT_FLAG_HAS_SEEK_COUNT;
    if (!stores_header) flags |= FORMAT_FLAG_NO_WAV_HEADER;
    if (format->wBitsPerSample == 8) flags |= FORMAT_FLAG_8_BIT;
    if (format->wBitsPerSample == 24) flags |= FORMAT_FLAG_24_BIT;
    header.format_flags = flags;
    header.channels = format->nChannels;
    header.sample_rate = format->nSamplesPerSec;
    header.wav_header_bytes = stores_header ? static_cast<uint32_t>(header_bytes) : 0;
    header.wav_trailer_bytes = 0;
    header.total_frames = 0;
    header.final_frame_blocks = 0;

    uint8_t start[COMPRESSED_HEADER_BYTES + 8];
    PackCompressedHeader(header, start);
    PutUInt32LE(start + COMPRESSED_HEADER_BYTES, 0xFFFFFFFFu);
    PutUInt32LE(start + COMPRESSED_HEADER_BYTES + 4, static_cast<uint32_t>(max_frames));
    int32_t result = WriteExactly(output, start, sizeof start);
    if (result != 0) return result;
    if (header_data != nullptr && header_bytes > 0) {
        result = WriteExactly(output, header_data, static_cast<uint32_t>(header_bytes));
        if (result != 0) return result;
    }

    try {
        seek_table_.assign(static_cast<size_t>(max_frames), 0);
    } catch (const std::bad_alloc&) {
        return ERROR_INSUFFICIENT_MEMORY;
    }
    seek_entries_ = max_frames;
    std::vector<uint8_t> zeros(static_cast<size_t>(max_frames) * 4, 0);
    return WriteExactly(output, zeros.data(), static_cast<uint32_t>(zeros.size()));
}

int32_t CORQFileCreator::FinalizeFile(CIO* output, int32_t frame_count, int32_t final_frame_blocks,
                                      const unsigned char* trailer_data, int32_t trailer_bytes,
                                      int32_t wav_trailer_bytes, int32_t peak_level) {
    if (output == nullptr) return ERROR_BAD_PARAMETER;
    if (trailer_bytes > 0) {
        if (trailer_data == nullptr) return ERROR_BAD_PARAMETER;
        if (WriteExactly(output, trailer_data, static_cast<uint32_t>(trailer_bytes)) != 0)
            return ERROR_IO_WRITE;
    }

    // On a seekable file a failing seek means that the buffered output could
    // not be flushed (a full disk): a write error. An output that cannot
    // seek at all (a pipe) cannot be read back.
    const bool seekable = output->Tell() >= 0;
    if (output->Seek(0, SEEK_FROM_START) != 0) return seekable ? ERROR_IO_WRITE : ERROR_IO_READ;
    uint8_t raw[COMPRESSED_HEADER_BYTES];
    if (ReadExactly(output, raw, sizeof raw) != 0) return ERROR_IO_READ;
    // The tag copied by a conversion ends the file as it ended the source;
    // only a file that ends in its WAV trailer or its frames needs checking.
    const int32_t stored_trailer = wav_trailer_bytes > 0 ? wav_trailer_bytes : 0;
    if (trailer_bytes <= stored_trailer) {
        const int32_t ended = EndUnmistakably(output);
        if (ended != 0) return ended;
    }
    CompressedFileHeader header = UnpackCompressedHeader(raw);
    header.wav_trailer_bytes = wav_trailer_bytes;
    header.total_frames = static_cast<uint32_t>(frame_count);
    header.final_frame_blocks = static_cast<uint32_t>(final_frame_blocks);

    uint8_t start[COMPRESSED_HEADER_BYTES + 8];
    PackCompressedHeader(header, start);
    PutUInt32LE(start + COMPRESSED_HEADER_BYTES, static_cast<uint32_t>(peak_level));
    PutUInt32LE(start + COMPRESSED_HEADER_BYTES + 4, static_cast<uint32_t>(seek_entries_));
    if (output->Seek(0, SEEK_FROM_START) != 0) return ERROR_IO_WRITE;
    if (WriteExactly(output, start, sizeof start) != 0) return ERROR_IO_WRITE;
    if (output->Seek(static_cast<int32_t>(header.wav_header_bytes), SEEK_FROM_CURRENT) != 0)
        return ERROR_IO_WRITE;
    std::vector<uint8_t> table(seek_table_.size() * 4);
    for (size_t i = 0; i < seek_table_.size(); i++) PutUInt32LE(&table[4 * i], seek_table_[i]);
    if (!table.empty() &&
        WriteExactly(output, table.data(), static_cast<uint32_t>(table.size())) != 0)
        return ERROR_IO_WRITE;
    return 0;
}

// Readers take the tag's length off the end of the file before they look for
// the WAV trailer and the end of the last frame, so bytes there that read as
// a tag (a WAV trailer ending in an ID3v1 block, say) would move both. A
// terminator, an empty tag that reads as nothing else, then ends the file.
// The decision looks at the bytes really written, frames included when the
// trailer is short, and files that need no terminator keep their bytes.
int32_t CORQFileCreator::EndUnmistakably(CIO* output) {
    const int32_t size = output->GetSize();
    if (size < 0) return ERROR_IO_READ;
    unsigned char end[TAG_END_WINDOW];
    int32_t count = 0;
    if (ReadEndWindow(output, size, end, &count) != 0) return ERROR_IO_READ;
    if (!EndReadsAsTag(end, count)) return 0;
    unsigned char terminator[TERMINATOR_TAG_BYTES];
    BuildTerminatorTag(terminator);
    if (output->Seek(0, SEEK_FROM_END) != 0) return ERROR_IO_WRITE;
    return WriteExactly(output, terminator, TERMINATOR_TAG_BYTES) != 0 ? ERROR_IO_WRITE : 0;
}
