#ifndef VLX_CONTAINER_CORQ_FILE_CREATOR_H
#define VLX_CONTAINER_CORQ_FILE_CREATOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "io/cio.h"
#include "wav/wave_format.h"

class CCompressCore;
class CParallelFrameEncoder;

// Owns the layout of a compressed file while it is written: the start
// header with an empty seek table, the seek entry of every frame, the frame
// encoder, and at the end the trailer and the rewritten header fields.
class CORQFileCreator {
public:
    CORQFileCreator();
    ~CORQFileCreator();

    CORQFileCreator(const CORQFileCreator&) = delete;
    CORQFileCreator& operator=(const CORQFileCreator&) = delete;

    // Checks the format (5000 missing file or format, 1007 channels not 1 or
    // 2, 1005 bits not 8, 16 or 24), builds the frame encoder and writes the
    // start header sized for `max_audio_bytes` (< 0: 2^31 - 1). An invalid
    // level gives the encoder's error 1.
    int32_t Start(CIO* output, const WaveFormat* format, int32_t max_audio_bytes, int32_t level,
                  const unsigned char* header_data, int32_t header_bytes);

    // Frames go to up to `threads` workers (1, the default: all on the
    // caller's thread); the file is the same for every count. Before Start.
    void SetThreadCount(int32_t threads) { threads_ = threads > 0 ? threads : 1; }

    // Bytes of one full frame: block align x blocks per frame.
    int32_t GetFullFrameBytes() const;

    // Records the frame's start in the seek table and encodes it. Only the
    // last frame may be short (-1 for a second short one); 6000 when the seek
    // table is full.
    int32_t EncodeFrame(const unsigned char* data, int32_t bytes);

    // Flushes the last bits and finalises the file.
    int32_t Finish(const unsigned char* trailer_data, int32_t trailer_bytes,
                   int32_t wav_trailer_bytes);

    int32_t GetFrameCount() const { return frame_count_; }

    // Largest absolute sample value of every frame encoded so far.
    int32_t GetPeakLevel() const;

    // Writes the 32-byte header with zeroed end fields, the peak level
    // placeholder -1, the entry count, the WAV header (unless `header_bytes`
    // is negative: then none is stored and flag 32 is set) and a zeroed seek
    // table of `max_frames` entries. 5000 for a missing file or format or
    // max_frames <= 0, 1001 on a write error.
    int32_t WriteStartHeader(CIO* output, const WaveFormat* format, int32_t max_frames,
                             int32_t level, const unsigned char* header_data, int32_t header_bytes);

    // Appends the trailer data, then rewrites the header's trailer length,
    // total frames and final frame blocks, the peak level and the seek
    // table. When the trailer data is no longer than the WAV trailer (no tag
    // follows it) and the file would end in bytes that read as a tag, a
    // 128-byte empty tag is appended after it, so that readers still find
    // the trailer and the last frame. 1001 on a write error; 1000 when the
    // header or the file's end cannot be read back (an output that cannot
    // seek or read).
    int32_t FinalizeFile(CIO* output, int32_t frame_count, int32_t final_frame_blocks,
                         const unsigned char* trailer_data, int32_t trailer_bytes,
                         int32_t wav_trailer_bytes, int32_t peak_level);

private:
    int32_t SetSeekEntry(int32_t index, int32_t position);
    // The oldest frame in flight: its seek entry, then its bytes.
    int32_t JoinOldestFrame();
    // Encodes the next frame on this thread with the file's encoder.
    int32_t EncodeFrameHere(const unsigned char* data, int32_t bytes);
    // The workers given up once their frames are all joined: every later
    // frame is encoded here, and their peak is kept.
    void DropParallel();
    // Every frame in flight, in order; the first failure ends it.
    int32_t JoinAllFrames();
    // Appends the terminator tag when the file's last bytes read as a tag.
    int32_t EndUnmistakably(CIO* output);

    std::vector<uint32_t> seek_table_;
    int32_t seek_entries_ = 0;
    CIO* output_ = nullptr;
    std::unique_ptr<CCompressCore> encoder_;
    WaveFormat format_{};
    int32_t block_align_ = 0;
    int32_t level_ = 0;
    int32_t blocks_per_frame_ = 0;
    int32_t frame_count_ = 0;
    int32_t last_frame_blocks_ = 0;
    int32_t threads_ = 1;
    int32_t joined_frames_ = 0;
    // The peak of the frames joined before the workers were given up.
    int32_t joined_peak_level_ = 0;
    bool frame_failed_ = false;
    // Only with more than one thread; destroyed first, as its workers may
    // still be encoding.
    std::unique_ptr<CParallelFrameEncoder> parallel_;
};

#endif
