#ifndef VLX_CONTAINER_PARALLEL_DECOMPRESS_H
#define VLX_CONTAINER_PARALLEL_DECOMPRESS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "container/decompressor_interface.h"
#include "threads/done_flag.h"
#include "threads/worker_pool.h"

class CORQDecompress;

// A decompressor whose frames are decoded on worker threads and delivered
// in order, with the blocks, the results and the progress of the one it
// wraps.
//
// Each worker decodes whole frames with a decompressor of its own (its own
// file handle), in the pieces the caller's requests will ask for: a
// request of the wrapped decompressor reports a failure exactly when one
// of the blocks it covers holds it, so a piece's result is the result of
// the request it belongs to. A frame's decode is taken only where it cannot
// differ from the wrapped decompressor's: every byte it read lies inside
// the file, and the frame starts where the frame before it ended (the
// single reader goes on from there; only after a damaged frame does it use
// the seek table). Bytes beyond the file's end come from whatever the
// reader's window held before, which depends on the way there; so at the
// first piece that cannot be taken, the wrapped decompressor replays every
// request made so far and serves the rest itself. That costs time, never a
// byte.
class CParallelDecompress : public IORQDecompress {
public:
    using Maker = std::function<IORQDecompress*()>;

    // `sequential` is the caller's decompressor (a CORQDecompress, not yet
    // read from); `maker` opens another one on the same input for each
    // worker; requests come in `request_blocks` blocks from the range's
    // start (a request of any other shape is served, more slowly, by the
    // wrapped decompressor). At most threads + 1 frames are in flight.
    CParallelDecompress(std::unique_ptr<IORQDecompress> sequential, Maker maker, int32_t threads,
                        int32_t request_blocks);
    ~CParallelDecompress() override;

    CParallelDecompress(const CParallelDecompress&) = delete;
    CParallelDecompress& operator=(const CParallelDecompress&) = delete;

    int32_t GetData(uint8_t* buffer, int32_t blocks, int32_t* delivered) override;
    // Handed to the wrapped decompressor, after the replay.
    int32_t Seek(int32_t block_offset) override;
    InfoValue GetInfo(int32_t id, InfoValue param1 = 0, InfoValue param2 = 0) override;

    // Frames in the range: how many frames a decode can have in flight.
    static int32_t CountFrames(IORQDecompress* decompressor);

private:
    struct Piece {
        int32_t first;   // from the range's start
        int32_t blocks;
        int32_t result = 0;
        bool usable = false;
    };
    struct FrameJob {
        int32_t frame = 0;        // from the range's first frame
        int32_t first_block = 0;  // from the range's start
        int32_t blocks = 0;
        std::vector<uint8_t> pcm;
        std::vector<Piece> pieces;
        int64_t start_position = -1;
        bool ended = false;
        bool failed = false;
        int64_t end_position = -1;
        size_t next_piece = 0;  // the first piece not yet delivered
        CDoneFlag done;
    };
    struct Worker {
        std::unique_ptr<IORQDecompress> owned;
        CORQDecompress* decompressor = nullptr;
        bool broken = false;
        int64_t file_bytes = -1;
        int64_t first_frame_byte = 0;
    };

    void Decode(FrameJob* job, int32_t worker);
    bool OpenWorker(Worker& own);
    // Queues frames until threads + 1 are in flight (fewer once memory ran
    // short) or none is left.
    void SubmitAhead();
    // Queues the next frame; throws std::bad_alloc with nothing queued.
    void SubmitNext();
    // True when a frame that started at `start` begins where the single
    // reader would begin it after a frame that ended as given.
    static bool FollowsOn(int64_t start, bool ended, bool failed, int64_t end);
    // Switches to the wrapped decompressor, brought to the current position
    // the way it would have got there alone, after the workers' memory is
    // released; `buffer` (room for `blocks`) serves as the replay's scratch
    // where it is large enough.
    void EnterReplay(uint8_t* buffer, int32_t blocks);
    // Adds a request to the replay list; false when memory ran out.
    bool RecordRequest(int32_t blocks);

    std::unique_ptr<IORQDecompress> m_sequential;
    Maker m_maker;
    int32_t m_threads;
    int32_t m_request_blocks;
    int32_t m_block_align = 0;
    int32_t m_blocks_per_frame = 0;
    int32_t m_range_start = 0;
    int32_t m_range_blocks = 0;
    int32_t m_frame_count = 0;
    int32_t m_next_frame = 0;     // the next frame to queue, from the range's first
    int32_t m_position = 0;       // blocks delivered
    bool m_started = false;
    bool m_replaying = false;
    // How the frame delivered last ended (for the next one's start).
    bool m_previous_ended = false;
    bool m_previous_failed = false;
    int64_t m_previous_end = -1;
    // Every request served so far, for the replay, as runs of one size.
    struct RequestRun {
        int32_t blocks;
        int64_t times;
    };
    std::vector<RequestRun> m_requests;
    int32_t m_max_in_flight = 1;
    // Set when the replay could not have its scratch buffer.
    int32_t m_replay_error = 0;
    std::vector<Worker> m_workers;
    std::deque<std::unique_ptr<FrameJob>> m_jobs;
    std::vector<std::unique_ptr<FrameJob>> m_spare;
    // Last: its threads stop before the jobs and workers they use go.
    CWorkerPool m_pool;
};

#endif
