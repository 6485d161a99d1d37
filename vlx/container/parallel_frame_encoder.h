#ifndef VLX_CONTAINER_PARALLEL_FRAME_ENCODER_H
#define VLX_CONTAINER_PARALLEL_FRAME_ENCODER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "threads/done_flag.h"
#include "threads/worker_pool.h"
#include "wav/wave_format.h"

class CCompressCore;
class CFrameByteSink;

// Frames encoded on worker threads and joined to the stream in order.
//
// Every frame starts with fresh predictors and a fresh range coder on a
// byte boundary, so its bytes do not depend on where it lands: a worker
// encodes it into memory from bit 0, and the join copies those bytes into
// the file's writer at its byte-aligned index, inside whatever word the
// frame before left partly filled. The file is then the one a single
// encoder writes. At most `threads` frames are in flight (queued, being
// encoded, or encoded and waiting for their turn), each holding its PCM and
// its bytes.
class CParallelFrameEncoder {
public:
    // Frames of at most `max_frame_blocks` blocks of `format` at `level`
    // (already checked by the caller) on up to `threads` workers.
    CParallelFrameEncoder(const WaveFormat& format, int32_t max_frame_blocks, int32_t level,
                          int32_t threads);
    // Waits for the frames still being encoded and drops them.
    ~CParallelFrameEncoder();

    CParallelFrameEncoder(const CParallelFrameEncoder&) = delete;
    CParallelFrameEncoder& operator=(const CParallelFrameEncoder&) = delete;

    bool IsFull() const { return static_cast<int32_t>(m_in_flight.size()) >= m_max_in_flight; }
    bool IsEmpty() const { return m_in_flight.empty(); }

    // Copies `bytes` bytes of PCM as the next frame and queues it. 0, or 2000
    // when the copy cannot be made (nothing queued).
    int32_t Add(const unsigned char* data, int32_t bytes);

    // Memory ran short (here or on a worker): the workers stop taking
    // frames. Waits for the frames in flight, gives back every buffer and
    // encoder of the workers and drops the encoded bytes of the frames in
    // flight, keeping their PCM, so that JoinOldest encodes each again on
    // the caller's encoder with the memory one thread has. Called by the
    // owner; afterwards only JoinOldest, IsEmpty and GetPeakLevel are used.
    void FallBackToCaller();
    bool HasFallenBack() const { return m_fallen_back; }

    // Waits for the oldest frame and appends its bytes to the writer of
    // `own_encoder` (the file's encoder, at a byte-aligned index), which
    // hands its windows to the file just where it would have encoding the
    // frame itself. A frame whose worker failed is encoded again by
    // `own_encoder`, so its result and the bytes written before it are the
    // single encoder's. A worker that ran out of memory makes the encoder
    // fall back to the caller first (FallBackToCaller). Returns the frame's
    // result, else the writer's.
    int32_t JoinOldest(CCompressCore* own_encoder);

    // Largest absolute sample of every frame joined so far (0 first).
    int32_t GetPeakLevel() const { return m_peak_level; }

private:
    struct Frame {
        std::vector<unsigned char> pcm;
        int32_t pcm_bytes = 0;
        std::vector<uint8_t> stream;  // in stream order
        std::vector<uint8_t> checks;  // the writer's check log over it
        int32_t result = 0;
        int32_t peak_level = 0;
        CDoneFlag done;
    };
    // A worker's encoder and its memory output; made by the worker itself
    // on its first frame, touched by no other thread.
    struct Worker {
        std::unique_ptr<CFrameByteSink> sink;
        std::unique_ptr<CCompressCore> encoder;
    };

    void Encode(Frame* frame, int32_t worker);

    WaveFormat m_format;
    int32_t m_max_frame_blocks;
    int32_t m_level;
    int32_t m_max_in_flight;
    int32_t m_peak_level = 0;
    bool m_fallen_back = false;
    std::vector<Worker> m_workers;
    std::deque<std::unique_ptr<Frame>> m_in_flight;
    std::vector<std::unique_ptr<Frame>> m_spare;
    // Output buffers between frames, shared by the workers and the join.
    std::mutex m_buffers_mutex;
    std::vector<std::vector<uint8_t>> m_buffers;
    // Last: its threads stop before the frames and workers they use go.
    CWorkerPool m_pool;
};

#endif
