/*
 * Runs queued jobs on a fixed set of threads, each tied to one session for as long as it lives. A
 * job goes from pool_submit through the shared deque to serve, or to pool_take when a running job
 * asks for more, and the pool_finish call made for it wakes pool_wait. One mutex guards the deque,
 * the stop flag and the done flags. The session and thread vectors are filled by pool_start, and
 * the sessions are freed only once no thread can use them.
 */
#include "stream/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

struct worker_pool {
    std::mutex lock;
    std::condition_variable queued;    // a job arrived, or the pool stops
    std::condition_variable finished;  // some job is done
    std::deque<worker_job*> jobs;
    bool stopping = false;
    std::vector<stream_session*> sessions;
    std::vector<std::thread> threads;
};

namespace {

void serve(worker_pool* pool, stream_session* session) {
    std::unique_lock<std::mutex> hold(pool->lock);
    for (;;) {
        // The predicate is tested under the lock before sleeping, so a job queued while this
        // worker was busy is found even though its notify woke nobody.
        pool->queued.wait(hold, [pool] { return pool->stopping || !pool->jobs.empty(); });
        // An empty queue here means stopping is set; with jobs still queued, a stopping worker
        // keeps taking them.
        if (pool->jobs.empty()) {
            return;
        }
        worker_job* job = pool->jobs.front();
        pool->jobs.pop_front();
        // The job runs without the lock, since its function calls pool_take and pool_finish, which
        // lock this same non-recursive mutex.
        hold.unlock();
        job->run(*session, pool, job);
        hold.lock();
    }
}

void free_sessions(worker_pool* pool) {
    for (stream_session* session : pool->sessions) {
        session_release(*session);
        delete session;
    }
    pool->sessions.clear();
}

}  // namespace

worker_pool* pool_start(uint32_t threads, const qelp_settings& settings) {
    worker_pool* pool = new (std::nothrow) worker_pool;
    if (pool == nullptr) {
        return nullptr;
    }
    try {
        // With room reserved, push_back below cannot throw and lose the session just allocated.
        pool->sessions.reserve(threads);
        pool->threads.reserve(threads);
        for (uint32_t i = 0; i < threads; ++i) {
            stream_session* session = new (std::nothrow) stream_session;
            if (session == nullptr) {
                break;
            }
            session_init(*session, settings);
            pool->sessions.push_back(session);
            pool->threads.emplace_back(serve, pool, session);
        }
    } catch (const std::exception&) {
        // A session without its thread is released with the others.
    }
    if (pool->threads.empty()) {
        free_sessions(pool);
        delete pool;
        return nullptr;
    }
    return pool;
}

void pool_submit(worker_pool* pool, worker_job* job) {
    std::lock_guard<std::mutex> hold(pool->lock);
    job->done = false;
    pool->jobs.push_back(job);
    pool->queued.notify_one();
}

void pool_wait(worker_pool* pool, worker_job* job) {
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->finished.wait(hold, [job] { return job->done; });
}

worker_job* pool_take(worker_pool* pool) {
    std::lock_guard<std::mutex> hold(pool->lock);
    if (pool->jobs.empty()) {
        return nullptr;
    }
    worker_job* job = pool->jobs.front();
    pool->jobs.pop_front();
    return job;
}

void pool_finish(worker_pool* pool, worker_job* job) {
    std::lock_guard<std::mutex> hold(pool->lock);
    job->done = true;
    // Waiters for different jobs share this condition, so waking just one could pick a thread
    // whose own job is still open.
    pool->finished.notify_all();
}

void pool_stop(worker_pool* pool) {
    if (pool == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = true;
        pool->queued.notify_all();
    }
    // Joining comes before free_sessions because a worker uses its session until serve returns.
    for (std::thread& thread : pool->threads) {
        thread.join();
    }
    free_sessions(pool);
    delete pool;
}

uint32_t pool_size(const worker_pool* pool) { return static_cast<uint32_t>(pool->threads.size()); }
