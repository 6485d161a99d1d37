/*
 * Runs queued jobs on threads that are started on demand. Submit appends to the queue and may add
 * a thread, and RunWorker takes jobs from the front. The queue, the idle count and the stop flag
 * are shared under one mutex, which is released while a job runs.
 */
#include "threads/worker_pool.h"

#include <system_error>
#include <utility>

CWorkerPool::CWorkerPool(int32_t max_threads) : m_max_threads(max_threads > 0 ? max_threads : 1) {}

CWorkerPool::~CWorkerPool() { Stop(); }

void CWorkerPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without the mutex, which the workers need to drain the queue. Submit adds no thread
    // once m_stopping is set, so the vector stays unchanged here.
    for (std::thread& thread : m_threads) thread.join();
    std::vector<std::thread>().swap(m_threads);
}

void CWorkerPool::Submit(Job job) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopping) {
        lock.unlock();
        job(0);
        return;
    }
    m_queue.push_back(std::move(job));
    // A thread that is idle now may already be promised to an earlier job.
    const bool start = static_cast<int32_t>(m_queue.size()) > m_idle &&
                       static_cast<int32_t>(m_threads.size()) < m_max_threads;
    if (start) {
        const int32_t worker = static_cast<int32_t>(m_threads.size());
        try {
            m_threads.emplace_back(&CWorkerPool::RunWorker, this, worker);
        } catch (const std::system_error&) {
            // If other workers exist, the failed start is ignored and the job stays queued for one
            // of them.
            if (m_threads.empty()) {
                // No thread at all: the caller does the work itself, so the
                // job still completes and whoever waits for it is released.
                Job inline_job = std::move(m_queue.back());
                m_queue.pop_back();
                lock.unlock();
                inline_job(0);
                return;
            }
        }
    }
    lock.unlock();
    m_wake.notify_one();
}

void CWorkerPool::RunWorker(int32_t worker) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            // Checked only when the queue is empty, so jobs queued before Stop still run.
            if (m_stopping) return;
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            --m_idle;
            continue;
        }
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        job(worker);
        lock.lock();
    }
}
