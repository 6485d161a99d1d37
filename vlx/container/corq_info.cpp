/*
 * Turns a compressed audio file into a set of fixed answers. Both constructors feed Load, which
 * parses the container once and then finds out how many tag bytes end the file. Parsing checks
 * values in locals and copies them to the members only when the whole container has passed, and
 * has_info_ is set last. GetInfo refuses every query until that flag is set, so the frame helpers
 * can index the seek table after a plain frame range check. Most answers are stored numbers, but
 * the trailer and the last frame's size are worked out from the file's end on request.
 */
#include "container/corq_info.h"

#include <cstring>
#include <limits>
#include <new>

#include "codec/predictor/predictor_levels.h"
#include "container/compressed_format.h"
#include "io/error_codes.h"
#include "io/file_utils.h"
#include "io/std_lib_file_io.h"
#include "tag/file_tag.h"
#include "wav/wave_format.h"
#include "wav/wave_header.h"

namespace {

constexpr int64_t MAX_FILE_VALUE = std::numeric_limits<int32_t>::max();

bool ReadAll(CIO* file, void* buffer, uint32_t count) {
    return ReadExactly(file, buffer, count) == ERROR_SUCCESS;
}

// The negated comparison also catches NaN, so a value that has no int32 form becomes 2147483647
// before the cast. Smaller values lose their fraction.
int32_t ClampToInt32(double value) {
    if (!(value < static_cast<double>(MAX_FILE_VALUE))) return static_cast<int32_t>(MAX_FILE_VALUE);
    return static_cast<int32_t>(value);
}

}  // namespace

// The tag is stored before the file is opened, so that a failed open still reaches CloseFile with
// it and deletes it. A null name and a failed allocation both leave `opened` false and end in the
// same error.
CORQInfo::CORQInfo(int32_t* error, const char* name, CFileTag* tag) {
    if (error) *error = 0;
    tag_ = tag;
    tag_is_foreign_ = tag != nullptr;

    bool opened = false;
    if (name != nullptr) {
        CStdLibFileIO* file = new (std::nothrow) CStdLibFileIO();
        file_ = file;
        opened = file != nullptr && file->OpenReadOnly(name) == 0;
    }
    Load(error, opened);
}

CORQInfo::CORQInfo(int32_t* error, CIO* file) {
    if (error) *error = 0;
    file_ = file;
    Load(error, file != nullptr);
}

void CORQInfo::Load(int32_t* error, bool opened) {
    // ReadFileInfo runs only on an opened file. Either failure drops everything held so far,
    // including buffers that were partly filled.
    if (!opened || ReadFileInfo() != 0) {
        CloseFile();
        if (error) *error = ERROR_INVALID_INPUT_FILE;
        return;
    }
    if (tag_ == nullptr) {
        tag_ = new (std::nothrow) CFileTag(file_, true);
        if (tag_ == nullptr) {
            CloseFile();
            if (error) *error = ERROR_INVALID_INPUT_FILE;
        }
    } else {
        // A link file lends its own tag; the trailer and the last frame are
        // still placed in front of the tag that ends the image itself.
        CFileTag own(file_, true);
        // The temporary tag object serves only to measure this file; the lent one stays in tag_
        // and is what INFO_TAG_OBJECT returns.
        own_tag_bytes_ = own.GetTagBytes();
    }
}

CORQInfo::~CORQInfo() { CloseFile(); }

int32_t CORQInfo::CloseFile() {
    // Load builds the tag object on file_, so the tag is deleted while that file still exists.
    // Both pointers are then nulled, which lets the destructor run this again after an explicit
    // call.
    delete tag_;
    tag_ = nullptr;
    delete file_;
    file_ = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<uint8_t>().swap(stored_header_);
    std::vector<uint32_t>().swap(seek_table_);
    std::vector<uint8_t>().swap(seek_bits_);
    seek_entries_ = 0;
    has_info_ = false;
    return 0;
}

int32_t CORQInfo::FindDescriptor() {
    static const uint8_t MAGIC[4] = {'V', 'L', 'X', ' '};
    int32_t junk = 0;
    uint8_t id3[10];
    uint32_t got = 0;
    // A file with fewer than 10 bytes is not an error here; it just counts as having no ID3 tag.
    file_->Read(id3, 10, &got);
    if (got == 10 && std::memcmp(id3, "ID3", 3) == 0) {
        // The ID3v2 size holds 7 bits per byte. Bytes 0, 0, 2, 1 give 2 x 128 + 1 = 257, and with
        // the 10-byte tag header the junk is 267 bytes, or 277 when a footer follows.
        const int32_t size = ((id3[6] & 0x7F) << 21) | ((id3[7] & 0x7F) << 14) |
                             ((id3[8] & 0x7F) << 7) | (id3[9] & 0x7F);
        const bool has_footer = (id3[5] & 0x10) != 0;
        junk = size + (has_footer ? 20 : 10);
        file_->Seek(junk, SEEK_FROM_START);
        if (!has_footer) {
            // Zero padding after the tag is counted as junk here, so it does not use up the search
            // limit below.
            uint8_t byte = 0;
            while (ReadAll(file_, &byte, 1) && byte == 0) junk++;
        }
    }

    // Needed in every case: the probe has read 10 bytes, and the padding loop has read one byte
    // past the last zero.
    if (file_->Seek(junk, SEEK_FROM_START) != 0) return -1;
    uint8_t window[4];
    if (!ReadAll(file_, window, 4)) return -1;
    uint32_t scanned = 0;
    // The window slides one byte at a time and `junk` stays the offset of its first byte. With two
    // stray bytes before the magic the loop runs twice and `junk` grows by 2.
    while (std::memcmp(window, MAGIC, 4) != 0) {
        if (scanned >= DESCRIPTOR_SEARCH_LIMIT) return -1;
        uint8_t byte = 0;
        if (!ReadAll(file_, &byte, 1)) return -1;
        scanned++;
        std::memmove(window, window + 1, 3);
        window[3] = byte;
        junk++;
    }
    if (file_->Seek(junk, SEEK_FROM_START) != 0) return -1;
    junk_bytes_ = junk;
    return 0;
}

// Every count read here is checked against the file size before it sizes a
// buffer or an index: the stored header and the seek table must lie inside
// the file, total frames may not exceed the seek table, each used seek entry
// must point into the frame area, and the restored WAV must stay below 2 GiB
// so that every derived 32-bit value is exact.
int32_t CORQInfo::ReadFileInfo() {
    if (has_info_) return 0;
    if (file_ == nullptr) return -1;

    // The caller's position is put back only on success; after a failure Load closes the file
    // anyway.
    const int32_t remembered = file_->Tell();
    file_->Seek(0, SEEK_FROM_START);
    if (FindDescriptor() != 0) return -1;

    uint8_t raw[COMPRESSED_HEADER_BYTES];
    if (!ReadAll(file_, raw, sizeof raw)) return -1;
    const CompressedFileHeader header = UnpackCompressedHeader(raw);
    // Zero frames must be refused here, because total_frames - 1 below would wrap around as an
    // unsigned value.
    if (header.total_frames == 0) return -1;

    const int32_t flags = header.format_flags;
    // `position` tracks the file offset by calculation, in step with the optional fields read
    // below. The order of those fields is fixed: peak level first, then the entry count.
    int64_t position = static_cast<int64_t>(junk_bytes_) + COMPRESSED_HEADER_BYTES;
    uint8_t field[4];
    int32_t peak = -1;
    if (flags & FORMAT_FLAG_HAS_PEAK_LEVEL) {
        if (!ReadAll(file_, field, 4)) return -1;
        peak = static_cast<int32_t>(GetUInt32LE(field));
        position += 4;
    }
    // Without a stored count the table has exactly one entry per frame.
    uint32_t entries = header.total_frames;
    if (flags & FORMAT_FLAG_HAS_SEEK_COUNT) {
        if (!ReadAll(file_, field, 4)) return -1;
        entries = GetUInt32LE(field);
        position += 4;
    }

    const int32_t file_bytes = file_->GetSize();
    if (file_bytes < 0) return -1;
    const bool stores_header = (flags & FORMAT_FLAG_NO_WAV_HEADER) == 0;
    const int64_t stored_header_bytes = stores_header ? header.wav_header_bytes : 0;
    const bool has_seek_bits = header.version <= 3800;
    // Files up to version 3800 carry one more byte per entry after the table. The sum is 64-bit,
    // so a huge entry count cannot wrap and pass the size check.
    const int64_t table_end = position + stored_header_bytes + 4 * static_cast<int64_t>(entries) +
                              (has_seek_bits ? entries : 0);
    if (table_end > file_bytes || header.total_frames > entries) return -1;
    if (header.channels != 1 && header.channels != 2) return -1;
    if (!IsValidCompressionLevel(header.compression_level)) return -1;

    // The 8-bit flag wins if both flags are set; with neither the samples are 16-bit.
    const int32_t bits = (flags & FORMAT_FLAG_8_BIT) ? 8 : (flags & FORMAT_FLAG_24_BIT) ? 24 : 16;
    const int32_t block_align = bits / 8 * header.channels;
    const int32_t blocks_per_frame = BlocksPerFrameFor(header.version, header.compression_level);
    if (header.final_frame_blocks > static_cast<uint32_t>(blocks_per_frame)) return -1;
    // Every frame but the last is full. Three frames of 1000 blocks with 200 in the last give 2 x
    // 1000 + 200 = 2200 blocks, which is 8800 data bytes in 16-bit stereo.
    const int64_t total_blocks =
        static_cast<int64_t>(header.total_frames - 1) * blocks_per_frame + header.final_frame_blocks;
    const int64_t data_bytes = total_blocks * block_align;
    // With no stored header, CopyWavHeader builds one of 44 bytes, so that size counts towards the
    // WAV total.
    const int64_t header_bytes = stores_header ? stored_header_bytes : 44;
    const int64_t trailer_bytes = header.wav_trailer_bytes > 0 ? header.wav_trailer_bytes : 0;
    if (trailer_bytes > file_bytes - table_end) return -1;
    if (header_bytes + data_bytes + trailer_bytes > MAX_FILE_VALUE) return -1;

    try {
        if (stores_header) {
            stored_header_.resize(static_cast<size_t>(stored_header_bytes));
            if (stored_header_bytes > 0 &&
                !ReadAll(file_, stored_header_.data(), static_cast<uint32_t>(stored_header_bytes)))
                return -1;
        }
        // The table is read as raw bytes and decoded entry by entry, which keeps the result
        // independent of the machine's byte order. entries * 4 fits in 32 bits because the table
        // was found to lie inside the file.
        std::vector<uint8_t> table(static_cast<size_t>(entries) * 4);
        if (entries > 0 && !ReadAll(file_, table.data(), entries * 4)) return -1;
        seek_table_.resize(entries);
        for (uint32_t i = 0; i < entries; i++) seek_table_[i] = GetUInt32LE(&table[4 * i]);
        if (has_seek_bits) {
            seek_bits_.resize(entries);
            if (entries > 0 && !ReadAll(file_, seek_bits_.data(), entries)) return -1;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Entries count from the descriptor, not from the file start, hence the added junk. Only
    // entries that belong to a frame are checked; spare ones at the end of the table may hold
    // anything.
    for (uint32_t i = 0; i < header.total_frames; i++) {
        const int64_t start = static_cast<int64_t>(junk_bytes_) + seek_table_[i];
        if (start < table_end || start >= file_bytes) return -1;
    }

    version_ = header.version;
    compression_level_ = header.compression_level;
    format_flags_ = flags;
    channels_ = header.channels;
    sample_rate_ = static_cast<int32_t>(header.sample_rate);
    bits_per_sample_ = bits;
    bytes_per_sample_ = bits / 8;
    block_align_ = block_align;
    blocks_per_frame_ = blocks_per_frame;
    final_frame_blocks_ = static_cast<int32_t>(header.final_frame_blocks);
    total_frames_ = static_cast<int32_t>(header.total_frames);
    wav_header_bytes_ = static_cast<int32_t>(header_bytes);
    wav_trailer_bytes_ = header.wav_trailer_bytes;
    total_blocks_ = static_cast<int32_t>(total_blocks);
    wav_data_bytes_ = static_cast<int32_t>(data_bytes);
    wav_total_bytes_ = static_cast<int32_t>(header_bytes + data_bytes + header.wav_trailer_bytes);
    file_bytes_ = file_bytes;
    // Floating point keeps blocks x 1000 from overflowing: 441000 blocks at 44100 Hz give 10000
    // ms. A zero rate gives length 0, and a zero length gives bitrate 0, so neither division meets
    // a zero.
    length_ms_ = sample_rate_ > 0 ? ClampToInt32(total_blocks * 1000.0 / sample_rate_) : 0;
    // Bits per millisecond equal kilobits per second: 1000000 bytes over 10000 ms give 800.
    average_bitrate_ = length_ms_ > 0 ? ClampToInt32(file_bytes * 8.0 / length_ms_) : 0;
    // Dividing by 125 is times 8 bits, over 1000. A block align of 4 at 44100 Hz gives 176400 /
    // 125 = 1411 kbit/s.
    decompressed_bitrate_ = static_cast<int32_t>(
        static_cast<uint32_t>(block_align) * header.sample_rate / 125u);
    peak_level_ = peak;
    seek_entries_ = static_cast<int32_t>(entries);

    file_->Seek(remembered, SEEK_FROM_START);
    has_info_ = true;
    return 0;
}

int32_t CORQInfo::FileTagBytes() {
    if (tag_is_foreign_) return own_tag_bytes_;
    return tag_ ? tag_->GetTagBytes() : 0;
}

// A frame ends where the next begins. The last has no successor, so its end is the file size less
// tag and trailer: a 10000-byte file with a 128-byte tag, a 10-byte trailer and a last frame
// starting at 9000 leaves 862 bytes. Callers check the index first.
int32_t CORQInfo::FrameBytes(int32_t frame) {
    const int64_t start = static_cast<int64_t>(junk_bytes_) + seek_table_[frame];
    if (frame + 1 < total_frames_)
        return static_cast<int32_t>(junk_bytes_ + static_cast<int64_t>(seek_table_[frame + 1]) - start);
    const int64_t trailer = wav_trailer_bytes_;
    return static_cast<int32_t>(file_->GetSize() - static_cast<int64_t>(FileTagBytes()) - trailer - start);
}

int32_t CORQInfo::FrameBlocks(int32_t frame) {
    return frame == total_frames_ - 1 ? final_frame_blocks_ : blocks_per_frame_;
}

// A stored header is returned byte for byte; otherwise one is built from the format fields and
// needs room for 44 bytes. A buffer that is too small gets nothing.
InfoValue CORQInfo::CopyWavHeader(uint8_t* buffer, int32_t size) {
    if (buffer == nullptr) return -1;
    if ((format_flags_ & FORMAT_FLAG_NO_WAV_HEADER) == 0) {
        if (wav_header_bytes_ > size) return -1;
        if (wav_header_bytes_ > 0) std::memcpy(buffer, stored_header_.data(), stored_header_.size());
        return 0;
    }
    if (size <= 43) return -1;
    WaveFormat format;
    FillWaveFormat(&format, sample_rate_, bits_per_sample_, channels_);
    WaveHeader header;
    FillWaveHeader(&header, wav_data_bytes_, &format, wav_trailer_bytes_);
    std::memcpy(buffer, &header, sizeof header);
    return 0;
}

// The trailer sits in front of the tag at the end of the file. A seek or
// read that fails is reported: the caller would otherwise write whatever the
// buffer held as the WAV file's last bytes.
InfoValue CORQInfo::CopyWavTrailer(uint8_t* buffer, int32_t size) {
    if (wav_trailer_bytes_ > size) return -1;
    if (wav_trailer_bytes_ <= 0) return 0;
    if (buffer == nullptr) return -1;
    const int32_t remembered = file_->Tell();
    // The distance is measured back from the file's end: a 128-byte tag and a 10-byte trailer seek
    // to -138.
    const int64_t back = static_cast<int64_t>(FileTagBytes()) + wav_trailer_bytes_;
    int32_t result = ERROR_IO_READ;
    if (back <= MAX_FILE_VALUE && file_->Seek(static_cast<int32_t>(-back), SEEK_FROM_END) == 0 &&
        ReadAll(file_, buffer, static_cast<uint32_t>(wav_trailer_bytes_)))
        result = 0;
    // The position is restored after a failure too, since INFO_FILE_OBJECT hands out this same
    // file object and its user may be reading from it.
    file_->Seek(remembered, SEEK_FROM_START);
    return result;
}

InfoValue CORQInfo::GetInfo(int32_t id, InfoValue param1, InfoValue param2) {
    if (!has_info_) return -1;
    switch (id) {
    case INFO_VERSION: return version_;
    case INFO_COMPRESSION_LEVEL: return compression_level_;
    case INFO_FORMAT_FLAGS: return format_flags_;
    case INFO_SAMPLE_RATE: return sample_rate_;
    case INFO_BITS_PER_SAMPLE: return bits_per_sample_;
    case INFO_BYTES_PER_SAMPLE: return bytes_per_sample_;
    case INFO_CHANNELS: return channels_;
    case INFO_BLOCK_ALIGN: return block_align_;
    case INFO_BLOCKS_PER_FRAME: return blocks_per_frame_;
    case INFO_FINAL_FRAME_BLOCKS: return final_frame_blocks_;
    case INFO_TOTAL_FRAMES: return total_frames_;
    case INFO_WAV_HEADER_BYTES: return wav_header_bytes_;
    case INFO_WAV_TRAILER_BYTES: return wav_trailer_bytes_;
    case INFO_WAV_DATA_BYTES: return wav_data_bytes_;
    case INFO_WAV_TOTAL_BYTES: return wav_total_bytes_;
    case INFO_FILE_BYTES: return file_bytes_;
    case INFO_TOTAL_BLOCKS: return total_blocks_;
    case INFO_LENGTH_MS: return length_ms_;
    case INFO_AVERAGE_BITRATE: return average_bitrate_;
    case INFO_DECOMPRESSED_BITRATE: return decompressed_bitrate_;
    case INFO_PEAK_LEVEL: return peak_level_;
    case INFO_FRAME_BITRATE: {
        if (!HasFrame(param1)) return 0;
        const int32_t frame = static_cast<int32_t>(param1);
        const int64_t bytes = FrameBytes(frame);
        const int64_t blocks = FrameBlocks(frame);
        if (bytes < 1 || blocks < 1 || sample_rate_ < 1) return 0;
        // 4410 blocks at 44100 Hz last 100 ms, so a 5000-byte frame gives 40000 / 100 = 400
        // kbit/s. A frame shorter than 1 ms rounds to 0 and is answered with 0 to avoid the
        // division.
        const int64_t ms = blocks * 1000 / sample_rate_;
        if (ms == 0) return 0;
        return static_cast<int32_t>(bytes * 8 / ms);
    }
    case INFO_SEEK_BIT:
        // The version test must stay: seek_bits_ is filled only up to version 3800 and is empty
        // for later files.
        if (version_ > 3800 || !HasFrame(param1)) return 0;
        return seek_bits_[static_cast<size_t>(param1)];
    case INFO_SEEK_BYTE:
        if (!HasFrame(param1)) return 0;
        // The answer is an offset from the file start. It fits in 32 bits because loading required
        // each frame to start before the file's end.
        return static_cast<int32_t>(static_cast<uint32_t>(junk_bytes_) +
                                    seek_table_[static_cast<size_t>(param1)]);
    case INFO_WAV_HEADER_DATA:
        return CopyWavHeader(reinterpret_cast<uint8_t*>(param1), static_cast<int32_t>(param2));
    case INFO_WAV_TRAILER_DATA:
        return CopyWavTrailer(reinterpret_cast<uint8_t*>(param1), static_cast<int32_t>(param2));
    case INFO_WAVE_FORMAT: {
        WaveFormat* format = reinterpret_cast<WaveFormat*>(param1);
        if (format == nullptr) return -1;
        FillWaveFormat(format, sample_rate_, bits_per_sample_, channels_);
        return 0;
    }
    // The pointer stays owned by this object and dies with CloseFile; the same holds for the tag
    // object below.
    case INFO_FILE_OBJECT: return reinterpret_cast<InfoValue>(file_);
    case INFO_FRAME_BYTES:
        return HasFrame(param1) ? FrameBytes(static_cast<int32_t>(param1)) : -1;
    case INFO_FRAME_BLOCKS:
        return HasFrame(param1) ? FrameBlocks(static_cast<int32_t>(param1)) : -1;
    case INFO_TAG_OBJECT: return reinterpret_cast<InfoValue>(tag_);
    default: return -1;
    }
}
