#include "container/parallel_frame_encoder.h"

#include <cstring>
#include <new>

#include "codec/bits/bit_array.h"
#include "codec/compress_core.h"
#include "container/frame_byte_sink.h"
#include "io/error_codes.h"

CParallelFrameEncoder::CParallelFrameEncoder(const WaveFormat& format, int32_t max_frame_blocks,
                                             int32_t level, int32_t threads)
    : m_format(format),
      m_max_frame_blocks(max_frame_blocks),
      m_level(level),
      // One frame per worker: a frame read ahead of a busy pool would let
      // the main thread read while every worker encodes, but holds one more
      // frame's PCM and bytes (3 MB for 24-bit stereo), too much for a
      // small pool's memory, for a few percent of time.
      m_max_in_flight(threads > 0 ? threads : 1),
      m_workers(static_cast<size_t>(threads > 0 ? threads : 1)),
      m_pool(threads) {}

CParallelFrameEncoder::~CParallelFrameEncoder() {
    for (std::unique_ptr<Frame>& frame : m_in_flight) frame->done.Wait();
}

int32_t CParallelFrameEncoder::Add(const unsigned char* data, int32_t bytes) {
    if (data == nullptr || bytes < 0) return ERROR_BAD_PARAMETER;
    std::unique_ptr<Frame> frame;
    try {
        if (!m_spare.empty()) {
            frame = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            frame.reset(new Frame);
        }
        if (frame->pcm.size() < static_cast<size_t>(bytes)) frame->pcm.resize(static_cast<size_t>(bytes));
        m_in_flight.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return ERROR_INSUFFICIENT_MEMORY;
    }
    std::memcpy(frame->pcm.data(), data, static_cast<size_t>(bytes));
    frame->pcm_bytes = bytes;
    frame->done.Reset();
    Frame* job = frame.get();
    m_in_flight.back() = std::move(frame);
    try {
        m_pool.Submit([this, job](int32_t worker) { Encode(job, worker); });
    } catch (const std::bad_alloc&) {
        m_spare.push_back(std::move(m_in_flight.back()));
        m_in_flight.pop_back();
        return ERROR_INSUFFICIENT_MEMORY;
    }
    return ERROR_SUCCESS;
}

// On the worker: the frame from bit 0 into memory, then the final flush
// (which also empties the writer for the worker's next frame). The words
// hold stream byte n at n ^ 3; the join wants stream order.
void CParallelFrameEncoder::Encode(Frame* frame, int32_t worker) {
    Worker& own = m_workers[static_cast<size_t>(worker)];
    int32_t result = ERROR_SUCCESS;
    try {
        if (!own.encoder) {
            own.sink.reset(new CFrameByteSink);
            own.encoder.reset(
                new CCompressCore(own.sink.get(), &m_format, m_max_frame_blocks, m_level));
        }
        // The output goes into a buffer a joined frame gave back, so that
        // the buffers are as many as the frames in flight and stay mapped.
        {
            std::lock_guard<std::mutex> lock(m_buffers_mutex);
            if (!m_buffers.empty()) {
                own.sink->Bytes().swap(m_buffers.back());
                m_buffers.pop_back();
            }
        }
        own.sink->Clear();
        // Room for the worst case at once: a buffer that grows would copy
        // itself, and pages never written cost no memory.
        own.sink->Bytes().reserve(static_cast<size_t>(frame->pcm_bytes) +
                                  static_cast<size_t>(frame->pcm_bytes) / 4u + 65536u);
        CBitArray* writer = own.encoder->GetBitArray();
        writer->StartCheckLog();
        result = own.encoder->CompressFrame(frame->pcm.data(), frame->pcm_bytes);
        const size_t stream_bytes = own.sink->Bytes().size() + writer->GetBitIndex() / 8u;
        if (!writer->TakeCheckLog(static_cast<uint32_t>(stream_bytes), frame->checks) &&
            result == ERROR_SUCCESS)
            result = ERROR_INSUFFICIENT_MEMORY;
        const int32_t flushed = writer->WriteOut(true);
        if (result == ERROR_SUCCESS) result = flushed;
        std::vector<uint8_t>& words = own.sink->Bytes();
        if (result == ERROR_SUCCESS) {
            for (size_t i = 0; i + 4 <= words.size(); i += 4) {
                uint32_t word;
                std::memcpy(&word, &words[i], 4);
                word = __builtin_bswap32(word);
                std::memcpy(&words[i], &word, 4);
            }
            words.resize(stream_bytes);
            frame->stream.swap(words);
        }
        // The worker keeps no buffer between frames.
        std::vector<uint8_t> left;
        left.swap(own.sink->Bytes());
        if (left.capacity() != 0) {
            std::lock_guard<std::mutex> lock(m_buffers_mutex);
            m_buffers.push_back(std::move(left));
        }
        frame->peak_level = own.encoder->GetPeakLevel();
    } catch (int code) {
        result = code != 0 ? code : ERROR_UNDEFINED;
    } catch (const std::bad_alloc&) {
        result = ERROR_INSUFFICIENT_MEMORY;
    } catch (...) {
        result = ERROR_UNDEFINED;
    }
    if (result != ERROR_SUCCESS) {
        // A writer that failed may hold a window it could not hand over: the
        // worker's next frame starts with a new encoder.
        own.encoder.reset();
        own.sink.reset();
    }
    frame->result = result;
    frame->done.Set();
}

void CParallelFrameEncoder::FallBackToCaller() {
    m_fallen_back = true;
    for (std::unique_ptr<Frame>& frame : m_in_flight) {
        frame->done.Wait();
        // Encoded again by the caller when its turn comes.
        frame->result = ERROR_INSUFFICIENT_MEMORY;
        std::vector<uint8_t>().swap(frame->stream);
        std::vector<uint8_t>().swap(frame->checks);
    }
    // No worker holds anything now: every job in flight is done. The
    // threads go too, with their stacks.
    m_pool.Stop();
    for (Worker& worker : m_workers) {
        worker.encoder.reset();
        worker.sink.reset();
    }
    std::vector<std::unique_ptr<Frame>>().swap(m_spare);
    std::lock_guard<std::mutex> lock(m_buffers_mutex);
    std::vector<std::vector<uint8_t>>().swap(m_buffers);
}

int32_t CParallelFrameEncoder::JoinOldest(CCompressCore* own_encoder) {
    if (m_in_flight.empty() || own_encoder == nullptr) return ERROR_UNDEFINED;
    m_in_flight.front()->done.Wait();
    // A worker that could not have its memory: from here the caller
    // encodes alone, with no worker's memory held beside its own.
    if (m_in_flight.front()->result == ERROR_INSUFFICIENT_MEMORY && !m_fallen_back) FallBackToCaller();
    std::unique_ptr<Frame> frame = std::move(m_in_flight.front());
    m_in_flight.pop_front();
    int32_t result = frame->result;
    if (result == ERROR_SUCCESS) {
        if (frame->peak_level > m_peak_level) m_peak_level = frame->peak_level;
        result = own_encoder->GetBitArray()->AppendBytes(
            frame->stream.data(), static_cast<uint32_t>(frame->stream.size()),
            frame->checks.data());
    } else {
        // The file's own encoder meets the failure where it always does,
        // with whatever part of the frame it writes before.
        result = own_encoder->CompressFrame(frame->pcm.data(), frame->pcm_bytes);
    }
    // Once fallen back, the frame and its buffers go at once.
    if (m_fallen_back) return result;
    try {
        std::lock_guard<std::mutex> lock(m_buffers_mutex);
        m_buffers.push_back(std::move(frame->stream));
    } catch (const std::bad_alloc&) {
    }
    frame->stream.clear();
    try {
        m_spare.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
    }
    return result;
}
