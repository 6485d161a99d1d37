#ifndef QELP_STREAM_DRIVERS_H
#define QELP_STREAM_DRIVERS_H

// The two whole-stream drivers. Both read standard input and write standard
// output (through stream/byte_io.h) strictly sequentially, with the options
// in `settings`. Every failure ends the process with its message; output
// already written for earlier blocks stays written. Neither flushes the
// output at the end: the caller does (io_flush_output).

// Writes the stream header, then one block per `settings.block_size` bytes of
// input. A block of more than 5 bytes and longer than the order is
// compressed, a shorter final block is stored.
void compress_stream();

// Reads a stream (or several written one after another) and writes the
// bytes it holds.
void decompress_stream();

#endif
