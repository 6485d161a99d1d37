#ifndef QELP_STREAM_WORKER_POOL_H
#define QELP_STREAM_WORKER_POOL_H

#include <cstdint>

#include "common/settings.h"
#include "stream/session.h"

// Threads that work on blocks for a parallel run. Each thread owns a
// session of its own (coder, work areas, block buffer), so two blocks in
// flight share nothing; the thread that made the pool hands out jobs in
// any order and waits for each job by its flag.
//
// A job's function gets the worker's session, whose settings are a copy of
// the run's; it must not report anything itself, only fill its job record,
// and it ends every job it has (its own and any it took with pool_take)
// with pool_finish.

struct worker_pool;
struct worker_job;

using worker_job_function = void (*)(stream_session& session, worker_pool* pool, worker_job* job);

struct worker_job {
    worker_job_function run;
    void* data;
    bool done;  // set by the pool, read through pool_wait
};

// Starts up to `threads` workers (fewer when the system refuses more), or
// returns null when not even one could be had: the caller then runs alone.
worker_pool* pool_start(uint32_t threads, const qelp_settings& settings);

// Queues `job` (done is cleared here); the caller keeps it alive until
// pool_wait has seen it done.
void pool_submit(worker_pool* pool, worker_job* job);

// Waits until `job` is done.
void pool_wait(worker_pool* pool, worker_job* job);

// For a job's function: the next queued job, taken on by the caller, or
// null when none waits. A job function may also be run by the thread that
// owns the jobs, with a pool of null: then nothing is queued for it, and
// pool_finish only marks the job done.
worker_job* pool_take(worker_pool* pool);

// For a job's function: `job` is done (its record is complete).
void pool_finish(worker_pool* pool, worker_job* job);

// Lets the workers finish the jobs already queued, ends them and frees the
// pool with their sessions.
void pool_stop(worker_pool* pool);

// The workers that were started.
uint32_t pool_size(const worker_pool* pool);

#endif
