#ifndef VLX_CONTAINER_ORQ_COMPRESSOR_H
#define VLX_CONTAINER_ORQ_COMPRESSOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "container/compressor_interface.h"
#include "container/corq_file_creator.h"

// The compressor: gathers PCM in a buffer of exactly one full frame and
// hands each full frame to its file creator; the remainder becomes the
// final, shorter frame at Finish. Contracts are those of IORQCompress.
class CORQCompress : public IORQCompress {
public:
    // Frames are encoded on up to `threads` workers; the file is the same
    // for every count.
    explicit CORQCompress(int32_t threads = 1);
    ~CORQCompress() override;

    CORQCompress(const CORQCompress&) = delete;
    CORQCompress& operator=(const CORQCompress&) = delete;

    int32_t StartToFile(const char* output_name, const WaveFormat* format,
                        int32_t max_audio_bytes, int32_t level, const unsigned char* header_data,
                        int32_t header_bytes) override;
    int32_t StartToIO(CIO* output, const WaveFormat* format, int32_t max_audio_bytes,
                      int32_t level, const unsigned char* header_data,
                      int32_t header_bytes) override;
    int32_t AddData(const unsigned char* data, int32_t count) override;
    int32_t GetBufferSpace() override;
    unsigned char* LockBuffer(int32_t* free_bytes) override;
    int32_t UnlockBuffer(int32_t added, bool process = true) override;
    int32_t AddFromSource(CInputSource* source, int32_t max_bytes, int32_t* added) override;
    // When the compressor created its output, Finish also closes it, so a
    // write that only fails when the last buffered bytes reach the disk is
    // reported (1001) instead of being lost in the destructor.
    int32_t Finish(const unsigned char* trailer_data, int32_t trailer_bytes,
                   int32_t wav_trailer_bytes) override;
    int32_t Kill() override;

private:
    int32_t StartCommon(CIO* output, const WaveFormat* format, int32_t max_audio_bytes,
                        int32_t level, const unsigned char* header_data, int32_t header_bytes);
    // Encodes full frames (all the rest when finishing) and moves the
    // remainder to the front of the buffer.
    int32_t ProcessBuffer(bool finishing);

    std::unique_ptr<CORQFileCreator> creator_;
    int32_t consumed_ = 0;
    int32_t filled_ = 0;
    int32_t buffer_size_ = 0;
    std::vector<unsigned char> buffer_;
    bool has_buffer_ = false;
    bool locked_ = false;
    CIO* output_ = nullptr;
    std::unique_ptr<CIO> owned_output_;
    WaveFormat format_{};
};

#endif
