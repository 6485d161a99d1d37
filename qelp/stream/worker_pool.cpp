#include "stream/worker_pool.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

// A worker's thread runs on a stack the pool maps itself and unmaps once
// the thread is joined. The stacks the system makes are kept for reuse
// after their threads end, so a run that stops its pool because memory is
// short would not get back the address space its workers took; these
// come back whole.
struct worker_thread {
    pthread_t id;
    void* stack;
    size_t stack_size;
};

struct worker_start {
    worker_pool* pool;
    stream_session* session;
};

struct worker_pool {
    std::mutex lock;
    std::condition_variable queued;    // a job arrived, or the pool stops
    std::condition_variable finished;  // some job is done
    std::deque<worker_job*> jobs;
    bool stopping = false;
    std::vector<stream_session*> sessions;
    std::vector<worker_thread> threads;
    std::vector<worker_start> starts;  // reserved whole: the threads point into it
};

namespace {

// As much as a thread of the process gets by default; only the pages a
// worker touches take memory.
constexpr size_t worker_stack_size = size_t(8) << 20;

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

void* run_worker(void* start) {
    worker_start* arguments = static_cast<worker_start*>(start);
    serve(arguments->pool, arguments->session);
    return nullptr;
}

// Starts a thread serving `start` (which must outlive it) on a stack of
// its own, with a guard page below it; false when the system refuses.
bool start_thread(worker_thread& thread, worker_start* start) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* stack = mmap(nullptr, worker_stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        return false;
    }
    pthread_attr_t attributes;
    bool started = mprotect(stack, page, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setstack(&attributes, stack, worker_stack_size) == 0 &&
                  pthread_create(&thread.id, &attributes, run_worker, start) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        munmap(stack, worker_stack_size);
        return false;
    }
    thread.stack = stack;
    thread.stack_size = worker_stack_size;
    return true;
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
        pool->sessions.reserve(threads);
        pool->threads.reserve(threads);
        pool->starts.reserve(threads);
    } catch (const std::bad_alloc&) {
        delete pool;
        return nullptr;
    }
    for (uint32_t i = 0; i < threads; ++i) {
        stream_session* session = new (std::nothrow) stream_session;
        if (session == nullptr) {
            break;
        }
        session_init(*session, settings);
        pool->sessions.push_back(session);
        pool->starts.push_back(worker_start{pool, session});
        worker_thread thread{};
        if (!start_thread(thread, &pool->starts.back())) {
            break;  // the session without its thread is released with the others
        }
        pool->threads.push_back(thread);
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
    if (pool == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(pool->lock);
    if (pool->jobs.empty()) {
        return nullptr;
    }
    worker_job* job = pool->jobs.front();
    pool->jobs.pop_front();
    return job;
}

void pool_finish(worker_pool* pool, worker_job* job) {
    if (pool == nullptr) {
        job->done = true;
        return;
    }
    std::lock_guard<std::mutex> hold(pool->lock);
    job->done = true;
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
    for (worker_thread& thread : pool->threads) {
        pthread_join(thread.id, nullptr);
        munmap(thread.stack, thread.stack_size);
    }
    free_sessions(pool);
    delete pool;
}

uint32_t pool_size(const worker_pool* pool) { return static_cast<uint32_t>(pool->threads.size()); }
