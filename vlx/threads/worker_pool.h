#ifndef VLX_THREADS_WORKER_POOL_H
#define VLX_THREADS_WORKER_POOL_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that run queued jobs in the order they were
// queued. Each job learns the index of the worker running it (0 ... max - 1),
// so per-worker objects can be kept in a plain array that only their own
// worker touches. Threads start only as jobs arrive: a short file never
// starts more threads than it has frames in flight.
class CWorkerPool {
public:
    using Job = std::function<void(int32_t worker)>;

    explicit CWorkerPool(int32_t max_threads);
    // Runs every queued job to its end, then joins the threads.
    ~CWorkerPool();

    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Queues `job`. When no thread can be started at all, the job runs on
    // the caller's thread as worker 0 before Submit returns.
    void Submit(Job job);

    // Runs every queued job to its end and joins the threads, giving back
    // their stacks; later jobs run on the caller's thread, as when no
    // thread can be started.
    void Stop();

    int32_t GetMaxThreads() const { return m_max_threads; }

private:
    void RunWorker(int32_t worker);

    const int32_t m_max_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::vector<std::thread> m_threads;
    int32_t m_idle = 0;
    bool m_stopping = false;
};

#endif
