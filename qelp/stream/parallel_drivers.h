#ifndef QELP_STREAM_PARALLEL_DRIVERS_H
#define QELP_STREAM_PARALLEL_DRIVERS_H

#include "common/status.h"
#include "stream/session.h"
#include "stream/worker_pool.h"

// The block loops of the two drivers with the blocks worked on by a pool's
// threads, for a run of more than one thread. They write exactly the bytes
// and report exactly the pieces, in the same order, that the loops on one
// thread write and report for the same input, and end with the status that
// one would end with: each block's output and messages are held until
// every block before it is out, and a block's failure counts only when its
// turn comes. The session's own io is used by the calling thread alone.
//
// Both return like the loops of drivers.cpp, before the run's end is
// settled there; no job of theirs is left running.
//
// Memory that a worker or the read-ahead cannot have ends no run: the
// loop stops the pool (*pool becomes null, its memory given back) and goes
// on with the calling thread alone, as a run of one thread would from
// that block on. So a run fails for want of memory only where one thread
// fails too, with its status.

// Reads ahead of the block being written: a block per worker, one more,
// and a few megabytes' worth per worker besides.
qelp_status compress_blocks_parallel(stream_session& session, worker_pool** pool);

// Lists the blocks of an input that session.positioned makes readable at
// offsets, else guesses where the blocks ahead begin, and decodes them on
// the workers; a job is used only once the block before has been seen to
// end exactly there, and every other stretch is decoded here, in order, on
// this thread alone from then on.
qelp_status decompress_blocks_parallel(stream_session& session, worker_pool** pool);

#endif
