#include "container/parallel_decompress.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "container/orq_decompressor.h"
#include "io/cio.h"
#include "io/error_codes.h"

namespace {

// A frame's reads are trusted when the whole window word holding the last
// byte it read came from the file: a short read at the end of the file can
// end inside a word, and the rest of that word is left over from before.
bool ReadInsideFile(int64_t reached, int64_t first_frame_byte, int64_t file_bytes) {
    // A position or file size of -1 means unknown, which counts as not inside.
    if (reached < 0 || file_bytes < 0) return false;
    const int64_t last = reached - 1;
    if (last < first_frame_byte) return reached <= file_bytes;
    // Words are counted from the first frame byte. With that at 100 and the reader at 106, the
    // last byte read is 105, its word ends at 108, and a file of 107 bytes fails the test.
    const int64_t word_end = first_frame_byte + ((last - first_frame_byte) & ~int64_t{3}) + 4;
    return word_end <= file_bytes;
}

int32_t BlocksToMs(int64_t blocks, int64_t rate) {
    if (rate <= 0) return 0;
    const double ms = static_cast<double>(blocks) * 1000.0 / static_cast<double>(rate);
    // Casting a double outside the int32_t range is undefined, so both ends are clamped first.
    if (!(ms < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    if (!(ms > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(ms);
}

}  // namespace

// Counts the frames a range touches, including partly covered ones. With 100 blocks per frame, a
// range of 100 blocks from block 250 ends at block 349 and touches frames 2 and 3, so the answer
// is 2. The answer 0, for an empty range or another kind of decompressor, makes the constructor
// choose sequential reading.
int32_t CParallelDecompress::CountFrames(IORQDecompress* decompressor) {
    CORQDecompress* concrete = dynamic_cast<CORQDecompress*>(decompressor);
    if (concrete == nullptr) return 0;
    const int64_t per_frame = static_cast<int32_t>(concrete->GetInfo(INFO_BLOCKS_PER_FRAME));
    const int64_t start = concrete->GetRangeStartBlock();
    const int64_t blocks = static_cast<int32_t>(concrete->GetInfo(DECODE_RANGE_BLOCKS));
    if (per_frame <= 0 || blocks <= 0 || start < 0) return 0;
    return static_cast<int32_t>((start + blocks - 1) / per_frame - start / per_frame + 1);
}

CParallelDecompress::CParallelDecompress(std::unique_ptr<IORQDecompress> sequential, Maker maker,
                                         int32_t threads, int32_t request_blocks)
    : m_sequential(std::move(sequential)),
      m_maker(std::move(maker)),
      m_threads(threads > 0 ? threads : 1),
      m_request_blocks(request_blocks > 0 ? request_blocks : 1),
      m_max_in_flight(m_threads + 1),
      m_pool(threads) {
    CORQDecompress* concrete = dynamic_cast<CORQDecompress*>(m_sequential.get());
    m_frame_count = CountFrames(m_sequential.get());
    // Without room for the workers' records (or for the first few entries
    // of the replay list), the wrapped decompressor does all the work.
    try {
        m_workers.resize(static_cast<size_t>(m_threads));
        m_requests.reserve(4);
    } catch (const std::bad_alloc&) {
        m_replaying = true;
        return;
    }
    if (concrete == nullptr || m_frame_count <= 0) {
        m_replaying = true;
        return;
    }
    m_block_align = static_cast<int32_t>(concrete->GetInfo(INFO_BLOCK_ALIGN));
    m_blocks_per_frame = static_cast<int32_t>(concrete->GetInfo(INFO_BLOCKS_PER_FRAME));
    m_range_start = concrete->GetRangeStartBlock();
    m_range_blocks = static_cast<int32_t>(concrete->GetInfo(DECODE_RANGE_BLOCKS));
    if (m_block_align <= 0) m_replaying = true;
}

CParallelDecompress::~CParallelDecompress() {
    // Queued tasks hold plain pointers to these jobs and to this object, so they must finish
    // before either goes away.
    for (std::unique_ptr<FrameJob>& job : m_jobs) job->done.Wait();
}

// A worker reaches its frame by seeking, a single reader by reading on from the frame before. The
// two see the same bytes only if the previous frame ended exactly where this one started; an
// unknown end of -1 never matches.
bool CParallelDecompress::FollowsOn(int64_t start, bool ended, bool failed, int64_t end) {
    if (!ended) return false;
    // After a damaged frame the single reader goes to the seek entry too.
    if (failed) return true;
    return end >= 0 && end == start;
}

void CParallelDecompress::SubmitAhead() {
    while (m_next_frame < m_frame_count && static_cast<int32_t>(m_jobs.size()) < m_max_in_flight) {
        try {
            SubmitNext();
        } catch (const std::bad_alloc&) {
            // No memory for one more frame in flight: the frames held now
            // are all there will be. With none at all, the next request
            // finds nothing to take and the wrapped decompressor goes on
            // alone, as on one thread.
            m_max_in_flight = static_cast<int32_t>(m_jobs.size());
            return;
        }
    }
}

void CParallelDecompress::SubmitNext() {
    std::unique_ptr<FrameJob> job;
    if (!m_spare.empty()) {
        job = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        job.reset(new FrameJob);
    }
    const int64_t frame_start =
        (static_cast<int64_t>(m_range_start) / m_blocks_per_frame + m_next_frame) * m_blocks_per_frame;
    int64_t first = frame_start - m_range_start;
    int64_t end = first + m_blocks_per_frame;
    if (first < 0) first = 0;
    if (end > m_range_blocks) end = m_range_blocks;
    job->frame = m_next_frame;
    job->first_block = static_cast<int32_t>(first);
    job->blocks = static_cast<int32_t>(end - first);
    // What may fail comes before the job is queued; a job that cannot be
    // completed goes back to the spares.
    try {
        job->pcm.resize(static_cast<size_t>(job->blocks) * static_cast<size_t>(m_block_align));
        job->pieces.clear();
        for (int64_t block = first; block < end;) {
            int64_t next = (block / m_request_blocks + 1) * m_request_blocks;
            if (next > end) next = end;
            Piece piece;
            piece.first = static_cast<int32_t>(block);
            piece.blocks = static_cast<int32_t>(next - block);
            job->pieces.push_back(piece);
            block = next;
        }
        job->start_position = -1;
        job->ended = job->failed = false;
        job->end_position = -1;
        job->next_piece = 0;
        job->done.Reset();
        m_jobs.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        m_spare.push_back(std::move(job));  // room was made when it was taken from there
        throw;
    }
    FrameJob* queued = job.get();
    m_jobs.back() = std::move(job);
    try {
        m_pool.Submit([this, queued](int32_t worker) { Decode(queued, worker); });
    } catch (const std::bad_alloc&) {
        m_jobs.pop_back();
        throw;
    }
    ++m_next_frame;
}

bool CParallelDecompress::OpenWorker(Worker& own) {
    // Runs on the worker threads, so m_maker must bear calls from several of them at once.
    own.owned.reset(m_maker ? m_maker() : nullptr);
    own.decompressor = dynamic_cast<CORQDecompress*>(own.owned.get());
    if (own.decompressor == nullptr) {
        // Remembered so that later jobs on this worker don't call the maker again.
        own.broken = true;
        return false;
    }
    CIO* file = reinterpret_cast<CIO*>(own.decompressor->GetInfo(INFO_FILE_OBJECT));
    // A size of -1 makes ReadInsideFile reject each piece, which leads to a replay.
    own.file_bytes = file != nullptr ? file->GetSize() : -1;
    own.first_frame_byte = static_cast<int32_t>(own.decompressor->GetInfo(INFO_SEEK_BYTE, 0));
    return true;
}

// On the worker: the frame through the worker's own decompressor, request
// piece by request piece, until a piece fails or cannot be trusted.
void CParallelDecompress::Decode(FrameJob* job, int32_t worker) {
    Worker& own = m_workers[static_cast<size_t>(worker)];
    try {
        if (own.decompressor != nullptr || (!own.broken && OpenWorker(own))) {
            CORQDecompress* decompressor = own.decompressor;
            // The offset counts from the start of the range, so the maker's decompressors must
            // cover the same range as the wrapped one.
            if (decompressor->Seek(job->first_block) == ERROR_SUCCESS) {
                job->start_position = decompressor->GetReadPosition();
                uint8_t* output = job->pcm.data();
                for (Piece& piece : job->pieces) {
                    int32_t got = 0;
                    piece.result = decompressor->GetData(output, piece.blocks, &got);
                    // Once the frame has ended, its recorded end is used, because after damage the
                    // reader has already moved to the next frame's seek entry.
                    const int64_t reached = decompressor->HasFrameEnded()
                                                ? decompressor->GetFrameEndPosition()
                                                : decompressor->GetReadPosition();
                    piece.usable = got == piece.blocks &&
                                   ReadInsideFile(reached, own.first_frame_byte, own.file_bytes);
                    // A piece that failed but is usable is still delivered with its error; the
                    // pieces after it are not decoded.
                    if (!piece.usable || piece.result != ERROR_SUCCESS) break;
                    output += static_cast<size_t>(piece.blocks) * static_cast<size_t>(m_block_align);
                }
                job->ended = decompressor->HasFrameEnded();
                job->failed = decompressor->HasFrameFailed();
                job->end_position = decompressor->GetFrameEndPosition();
            }
        }
    } catch (...) {
        // A frame that throws (an invalid level, no memory) is left to the
        // wrapped decompressor, which meets the same failure in its turn;
        // the worker opens a new decompressor for its next frame.
        for (Piece& piece : job->pieces) piece.usable = false;
        own.decompressor = nullptr;
        own.owned.reset();
    }
    // Outside the try block, so it is reached after an exception too; otherwise GetData and the
    // destructor would wait forever. The job must not be touched after this, since it may be
    // reused.
    job->done.Set();
}

void CParallelDecompress::EnterReplay(uint8_t* buffer, int32_t blocks) {
    if (m_replaying) return;
    m_replaying = true;
    // The workers' frames and decompressors go first: from here the single
    // reader works alone, with the memory one thread would have.
    for (std::unique_ptr<FrameJob>& job : m_jobs) job->done.Wait();
    m_pool.Stop();
    m_jobs.clear();
    m_spare.clear();
    for (Worker& worker : m_workers) {
        worker.decompressor = nullptr;
        worker.owned.reset();
    }
    int32_t largest = 0;
    for (const RequestRun& run : m_requests) largest = run.blocks > largest ? run.blocks : largest;
    // The requests were all of the caller's size but the last: its own
    // buffer takes them.
    std::vector<uint8_t> scratch;
    uint8_t* into = buffer;
    if (buffer == nullptr || blocks < largest) {
        try {
            scratch.resize(static_cast<size_t>(largest) * static_cast<size_t>(m_block_align));
        } catch (const std::bad_alloc&) {
            // The wrapped decompressor cannot be brought to the position:
            // every later request fails rather than give other blocks.
            m_replay_error = ERROR_INSUFFICIENT_MEMORY;
            return;
        }
        into = scratch.data();
    }
    for (const RequestRun& run : m_requests) {
        for (int64_t i = 0; i < run.times; ++i) {
            int32_t got = 0;
            m_sequential->GetData(into, run.blocks, &got);
        }
    }
    std::vector<RequestRun>().swap(m_requests);
}

bool CParallelDecompress::RecordRequest(int32_t blocks) {
    if (!m_requests.empty() && m_requests.back().blocks == blocks) {
        ++m_requests.back().times;
        return true;
    }
    try {
        m_requests.push_back(RequestRun{blocks, 1});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int32_t CParallelDecompress::GetData(uint8_t* buffer, int32_t blocks, int32_t* delivered) {
    if (delivered) *delivered = 0;
    if (!m_replaying) {
        int32_t count = m_range_blocks - m_position;
        if (blocks < count) count = blocks;
        if (count <= 0 || buffer == nullptr) EnterReplay(buffer, blocks);
        if (!m_started && !m_replaying) {
            m_started = true;
            SubmitAhead();
        }
    }
    if (m_replay_error != ERROR_SUCCESS) return m_replay_error;
    if (m_replaying) return m_sequential->GetData(buffer, blocks, delivered);

    int32_t count = m_range_blocks - m_position;
    if (blocks < count) count = blocks;
    const int32_t end = m_position + count;

    // First make sure every piece of the request can be taken, so that a
    // replay starts from a request boundary.
    int32_t result = ERROR_SUCCESS;
    bool usable = true;
    {
        int32_t position = m_position;
        size_t index = 0;
        while (usable && position < end) {
            if (index >= m_jobs.size()) {
                usable = false;
                break;
            }
            FrameJob& job = *m_jobs[index];
            job.done.Wait();
            const size_t first_piece = index == 0 ? job.next_piece : 0;
            if (first_piece == 0 && job.frame > 0) {
                const bool follows =
                    index == 0 ? FollowsOn(job.start_position, m_previous_ended, m_previous_failed,
                                           m_previous_end)
                               : FollowsOn(job.start_position, m_jobs[index - 1]->ended,
                                           m_jobs[index - 1]->failed,
                                           m_jobs[index - 1]->end_position);
                if (!follows) usable = false;
            }
            for (size_t p = first_piece; usable && position < end && p < job.pieces.size(); ++p) {
                const Piece& piece = job.pieces[p];
                if (!piece.usable || piece.first != position || position + piece.blocks > end) {
                    usable = false;
                    break;
                }
                if (result == ERROR_SUCCESS) result = piece.result;
                position += piece.blocks;
            }
            ++index;
        }
    }
    // A request that could not be recorded could not be replayed later:
    // the wrapped decompressor takes over before it.
    if (!usable || !RecordRequest(count)) {
        EnterReplay(buffer, blocks);
        if (m_replay_error != ERROR_SUCCESS) return m_replay_error;
        return m_sequential->GetData(buffer, blocks, delivered);
    }

    uint8_t* output = buffer;
    const size_t align = static_cast<size_t>(m_block_align);
    while (m_position < end) {
        FrameJob& job = *m_jobs.front();
        const Piece& piece = job.pieces[job.next_piece];
        const size_t offset = static_cast<size_t>(piece.first - job.first_block) * align;
        const size_t bytes = static_cast<size_t>(piece.blocks) * align;
        std::copy(job.pcm.data() + offset, job.pcm.data() + offset + bytes, output);
        output += bytes;
        m_position += piece.blocks;
        if (++job.next_piece == job.pieces.size()) {
            m_previous_ended = job.ended;
            m_previous_failed = job.failed;
            m_previous_end = job.end_position;
            try {
                m_spare.push_back(std::move(m_jobs.front()));
            } catch (const std::bad_alloc&) {
                // Dropped with its memory; the next job makes a new one.
            }
            m_jobs.pop_front();
        }
    }
    SubmitAhead();
    if (delivered) *delivered = count;
    return result;
}

int32_t CParallelDecompress::Seek(int32_t block_offset) {
    EnterReplay(nullptr, 0);
    if (m_replay_error != ERROR_SUCCESS) return m_replay_error;
    return m_sequential->Seek(block_offset);
}

InfoValue CParallelDecompress::GetInfo(int32_t id, InfoValue param1, InfoValue param2) {
    // While jobs are being delivered the wrapped decompressor still stands at the start, so
    // questions about the position are answered from m_position.
    if (m_started && !m_replaying) {
        const int64_t block = static_cast<int64_t>(m_range_start) + m_position;
        switch (id) {
        case DECODE_POSITION_BLOCKS: return m_position;
        // Time counts from the start of the file, though the block position counts from the range:
        // at 44100 Hz, a range starting at block 44100 and read for 44100 blocks gives position
        // 44100 but 2000 ms.
        case DECODE_POSITION_MS:
            return BlocksToMs(block, static_cast<int32_t>(m_sequential->GetInfo(INFO_SAMPLE_RATE)));
        case DECODE_FRAME_BITRATE:
            // On a frame boundary this names the frame about to be read: with 100 blocks per
            // frame, block 200 gives frame 2.
            return m_sequential->GetInfo(INFO_FRAME_BITRATE,
                                         static_cast<InfoValue>(block / m_blocks_per_frame));
        default: break;
        }
    }
    return m_sequential->GetInfo(id, param1, param2);
}
