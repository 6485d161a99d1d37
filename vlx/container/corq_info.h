#ifndef VLX_CONTAINER_CORQ_INFO_H
#define VLX_CONTAINER_CORQ_INFO_H

#include <cstdint>
#include <vector>

#include "container/info_ids.h"
#include "io/cio.h"

class CFileTag;

// The reader of a compressed audio file's container: finds the descriptor
// (skipping an ID3v2 tag or other leading bytes), reads the header, the
// stored WAV header and the seek table once, and answers every INFO_* query
// about the file. Counts in the header are checked against the file size
// before anything is allocated from them, so a damaged or lying header is
// refused instead of read past.
class CORQInfo {
public:
    // Opens `name` (read and write, must exist) and reads its container.
    // `*error` becomes 0, or 1002 when the file cannot be opened or
    // understood; the object then holds no information. A given `tag` is
    // taken over (also on failure); without one, a tag object is created on
    // the opened file and reads the file's tag at once.
    CORQInfo(int32_t* error, const char* name, CFileTag* tag = nullptr);
    // The same over an open file object, taken over in every case (null:
    // 1002).
    CORQInfo(int32_t* error, CIO* file);
    ~CORQInfo();

    CORQInfo(const CORQInfo&) = delete;
    CORQInfo& operator=(const CORQInfo&) = delete;

    // Releases the file, the buffers and the tag object; afterwards the
    // object holds no information. Returns 0.
    int32_t CloseFile();

    // The INFO_* answers (1000 ... 1030). Plain values are signed 32-bit
    // numbers; INFO_FILE_OBJECT and INFO_TAG_OBJECT return pointers;
    // INFO_WAV_HEADER_DATA / INFO_WAV_TRAILER_DATA take (buffer, size),
    // INFO_WAVE_FORMAT a WaveFormat pointer, the per-frame queries a frame
    // index. Unknown identifiers, and any query without information, give -1.
    InfoValue GetInfo(int32_t id, InfoValue param1 = 0, InfoValue param2 = 0);

private:
    // Reads the container of the file now in file_ (`opened`: it could be
    // opened at all) and builds the tag object unless one was lent.
    void Load(int32_t* error, bool opened);
    // Locates the magic from position 0; returns 0 with the file positioned
    // on it and junk_bytes_ set, or -1.
    int32_t FindDescriptor();
    // Reads and checks the container; 0, or -1 for anything unreadable.
    int32_t ReadFileInfo();
    // Bytes of the tag that ends this file (not a borrowed link tag).
    int32_t FileTagBytes();
    int32_t FrameBytes(int32_t frame);
    int32_t FrameBlocks(int32_t frame);
    InfoValue CopyWavHeader(uint8_t* buffer, int32_t size);
    InfoValue CopyWavTrailer(uint8_t* buffer, int32_t size);
    bool HasFrame(InfoValue frame) const {
        return frame >= 0 && frame < static_cast<InfoValue>(total_frames_);
    }

    CIO* file_ = nullptr;
    CFileTag* tag_ = nullptr;
    bool tag_is_foreign_ = false;  // a link file's tag, not this file's
    int32_t own_tag_bytes_ = 0;    // measured when the tag is foreign
    bool has_info_ = false;

    int32_t junk_bytes_ = 0;
    int32_t version_ = 0;
    int32_t compression_level_ = 0;
    int32_t format_flags_ = 0;
    int32_t channels_ = 0;
    int32_t sample_rate_ = 0;
    int32_t bits_per_sample_ = 0;
    int32_t bytes_per_sample_ = 0;
    int32_t block_align_ = 0;
    int32_t blocks_per_frame_ = 0;
    int32_t final_frame_blocks_ = 0;
    int32_t total_frames_ = 0;
    int32_t wav_header_bytes_ = 0;
    int32_t wav_trailer_bytes_ = 0;
    int32_t wav_data_bytes_ = 0;
    int32_t wav_total_bytes_ = 0;
    int32_t file_bytes_ = 0;
    int32_t total_blocks_ = 0;
    int32_t length_ms_ = 0;
    int32_t average_bitrate_ = 0;
    int32_t decompressed_bitrate_ = 0;
    int32_t peak_level_ = -1;
    int32_t seek_entries_ = 0;

    std::vector<uint8_t> stored_header_;
    std::vector<uint32_t> seek_table_;
    std::vector<uint8_t> seek_bits_;
};

#endif
