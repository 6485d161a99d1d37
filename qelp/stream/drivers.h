#ifndef QELP_STREAM_DRIVERS_H
#define QELP_STREAM_DRIVERS_H

#include "common/status.h"
#include "stream/session.h"

// The two whole-stream drivers. Both read the session's input and write its
// output (opened with io_open on the session's byte_io) strictly
// sequentially, with the options in the session's settings, and hand all
// output to the output function before they return.
//
// A failure stops the run and comes back as its status; the output of the
// blocks before it stays written, in order (a block whose walk was pending
// is completed first, unless the output itself failed: then the run ends at
// once). A read or write failure takes precedence over what the stages made
// of it, and a failure while the pending output is completed over the one
// that ended the run, as each would have been found first.
//
// The session may run any number of streams, one after another.

// Writes the stream header, then one block per `settings.block_size` bytes of
// input. A block of more than 5 bytes and longer than the order is
// compressed, a shorter final block is stored.
qelp_status compress_stream(stream_session& session);

// Reads a stream (or several written one after another) and writes the
// bytes it holds.
qelp_status decompress_stream(stream_session& session);

#endif
