#ifndef QELP_H
#define QELP_H

/*
 * qelp: a block-sorting compressor for byte streams, as a library.
 *
 * The functions write exactly the bytes of the qelp command line for the
 * same input and options, and read every stream it writes (including
 * several streams written one after another, which read as one).
 *
 * Every function may be called from any thread. A context, a compressor
 * and a decompressor are each used by one call at a time: a call that finds
 * its object in a call on another thread returns QELP_ERROR_BUSY at once,
 * touching nothing (the call already under way goes on unharmed). Different
 * objects share nothing and may run at the same time on different threads.
 * A function given a null context makes a temporary one for the call.
 *
 * Functions that can fail return QELP_OK (0) or one of the codes below.
 * The output of the blocks before a failure has been written when a
 * streaming call returns; a one-shot call reports how many bytes of its
 * destination it filled.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QELP_BUILDING_LIBRARY) && defined(__GNUC__)
#define QELP_API __attribute__((visibility("default")))
#else
#define QELP_API
#endif

/* The program version the library carries, and the stream format it writes. */
#define QELP_VERSION_MAJOR 1
#define QELP_VERSION_MINOR 12
#define QELP_FORMAT_MAJOR 1
#define QELP_FORMAT_MINOR 11

typedef enum qelp_error {
    QELP_OK = 0,
    QELP_ERROR_READ = 1,            /* the read function reported an error */
    QELP_ERROR_WRITE = 2,           /* the write function reported an error */
    QELP_ERROR_NOT_A_STREAM = 3,    /* the input is not a qelp stream */
    QELP_ERROR_NEWER_VERSION = 4,   /* a stream of a newer version than the library */
    QELP_ERROR_OLD_VERSION = 5,     /* a stream of version 1.10, which is not read */
    QELP_ERROR_CORRUPT = 6,         /* a compressed block is damaged */
    QELP_ERROR_MEMORY = 7,          /* a block buffer or the encoder's tables */
    QELP_ERROR_DECODER_MEMORY = 8,  /* the decoder's tables */
    QELP_ERROR_MODEL = 9,           /* an internal fault of the coder's models */
    QELP_ERROR_OPTIONS = 10,        /* an option outside its range */
    QELP_ERROR_DESTINATION_FULL = 11, /* one-shot: the destination is too small */
    QELP_ERROR_NOT_LISTABLE = 12,   /* qelp_list_blocks: the blocks cannot be listed */
    QELP_ERROR_ARGUMENT = 13,       /* a null pointer or a buffer position that cannot be */
    QELP_ERROR_BUSY = 14,           /* the object is in a call on another thread */
    /* The two errors the command line reports as "Error #6503" and
       "Error #6601" before it ends abnormally; the library only returns them. */
    QELP_ERROR_WORK_MEMORY = 0x6503,  /* work memory of a sort or an inverse */
    QELP_ERROR_INCONSISTENT = 0x6601  /* a block whose inverse does not close */
} qelp_error;

/* Options of a compression (decompression reads them from the stream and
 * uses only `threads` and the message function). */
typedef struct qelp_options {
    /* Bytes per block: a multiple of 32768 from 32768 to 4128768. Default
       1703936 (the command line's -b17; -bN gives (N * 100000 + 32767)
       rounded down to a multiple of 32768). */
    unsigned block_size;
    /* Context order of the block sort: 0 (unlimited) or 3 to 255. Default 6. */
    unsigned order;
    /* Record size, 1 to 127: bytes at equal offsets of the records are
       sorted together. Default 1. */
    unsigned record_size;
    /* Non-zero: the bytes of a block are replaced by their differences
       before sorting. Default 0. */
    int incremental;
    /* Threads to use: 1 runs on the calling thread alone; N above 1 works
       on N blocks at a time on N threads of the library's own (the calling
       thread reads and writes). 0 means one per processor the process may
       use (its affinity mask, lowered to its cgroup's CPU quota where one is
       set); values above 1024 count as 1024. No value ever changes the
       bytes written, the messages or the error returned. Default 0. */
    unsigned threads;
    /* Per-block progress messages, each piece of text as it comes (the
       command line's -v1 output), or NULL for none. Called on the calling
       thread, in block order, with the same pieces at every thread count.
       Default NULL. */
    void (*message)(void* user, const char* text);
    void* message_user;
} qelp_options;

/* Fills `options` with the defaults above. */
QELP_API void qelp_options_init(qelp_options* options);

/* Reads up to `size` bytes into `data`. Returns the number read (it may be
 * fewer than asked before the end), 0 at the end of the input, or a
 * negative number for a read error. A count above `size` is taken for a
 * read error too (QELP_ERROR_READ); nothing past `size` is ever looked at. */
typedef long (*qelp_read_function)(void* user, void* data, size_t size);

/* Takes all `size` bytes at `data`. Returns 0, or non-zero for a write error
 * (the call then ends at once with QELP_ERROR_WRITE; nothing more is
 * written). */
typedef int (*qelp_write_function)(void* user, const void* data, size_t size);

typedef struct qelp_context qelp_context;

/* A new context, or NULL when memory runs out. A context keeps its buffers
 * and work areas from one call to the next, so a caller that compresses
 * many inputs saves their allocation. */
QELP_API qelp_context* qelp_context_new(void);

/* Frees the context and everything it holds; NULL is ignored. */
QELP_API void qelp_context_free(qelp_context* context);

/* Compresses everything `read` delivers into one stream handed to `write`.
 * `options` NULL means the defaults. The read and write functions get their
 * own user pointers. Errors: QELP_ERROR_ARGUMENT (a NULL function) and
 * QELP_ERROR_OPTIONS (both before anything is read or written),
 * QELP_ERROR_READ, QELP_ERROR_WRITE, QELP_ERROR_MEMORY,
 * QELP_ERROR_WORK_MEMORY, QELP_ERROR_MODEL. */
QELP_API int qelp_compress_stream(qelp_context* context, const qelp_options* options,
                                  qelp_read_function read, void* read_user,
                                  qelp_write_function write, void* write_user);

/* Decompresses the stream (or the streams one after another) that `read`
 * delivers, handing the bytes to `write`. `options` may be NULL. The bytes
 * of every block before a damaged one are written, in order. Errors:
 * QELP_ERROR_ARGUMENT (a NULL function), QELP_ERROR_READ, QELP_ERROR_WRITE, QELP_ERROR_NOT_A_STREAM,
 * QELP_ERROR_NEWER_VERSION, QELP_ERROR_OLD_VERSION, QELP_ERROR_CORRUPT,
 * QELP_ERROR_MEMORY, QELP_ERROR_DECODER_MEMORY, QELP_ERROR_WORK_MEMORY,
 * QELP_ERROR_INCONSISTENT, QELP_ERROR_MODEL. */
QELP_API int qelp_decompress_stream(qelp_context* context, const qelp_options* options,
                                    qelp_read_function read, void* read_user,
                                    qelp_write_function write, void* write_user);

/* Compresses the `source_size` bytes at `source` into the `capacity` bytes
 * at `destination` and stores the compressed size in *written (`written`
 * may be NULL). A capacity of qelp_compress_bound(source_size, options)
 * always suffices; with less, QELP_ERROR_DESTINATION_FULL may come back,
 * *written then telling how much was filled. `source` and `destination`
 * may be NULL when their sizes are 0 (NULL with a size above 0:
 * QELP_ERROR_ARGUMENT). Other errors as for qelp_compress_stream. */
QELP_API int qelp_compress(qelp_context* context, const qelp_options* options,
                           const void* source, size_t source_size,
                           void* destination, size_t capacity, size_t* written);

/* Decompresses the `source_size` bytes at `source` into the `capacity`
 * bytes at `destination` and stores the size restored in *written (also
 * after an error: the bytes of the blocks before it; `written` may be
 * NULL). A destination too small for the whole output gives
 * QELP_ERROR_DESTINATION_FULL, filled up to its capacity. NULL pointers as
 * for qelp_compress. Other errors as for qelp_decompress_stream. */
QELP_API int qelp_decompress(qelp_context* context, const qelp_options* options,
                             const void* source, size_t source_size,
                             void* destination, size_t capacity, size_t* written);

/* The largest stream that compressing `input_size` bytes with `options`
 * (NULL: the defaults) can give, whatever the bytes: the framing of every
 * block plus the most the block coder can spend on it, each run's symbols
 * taken at the lowest probability its models can give them. Far above what
 * any real data reaches; meant for sizing a destination. 0 when the bound
 * does not fit in a size_t or the options are invalid. */
QELP_API size_t qelp_compress_bound(size_t input_size, const qelp_options* options);

/* A fixed text for an error code (without a trailing newline), or
 * "unknown error" for a value that is none. */
QELP_API const char* qelp_error_text(int code);

/* The message of the last failed call on `context` as the command line
 * prints it, with its details (the version of a newer stream) and trailing
 * newline where the program writes one; for the two abort-class errors the
 * "Error #..." line; for the library's own two errors (options, a full
 * destination) their text and a newline. "" after a call that succeeded. */
QELP_API const char* qelp_context_message(const qelp_context* context);

/* The library's version, "1.12". */
QELP_API const char* qelp_version(void);

/* ---- Push streaming: the caller hands buffers in and takes buffers out ---- */

/* Input of a push call: the bytes src[pos] to src[size - 1] are offered, and
 * the call advances pos past what it took. src may be NULL only when
 * pos == size. */
typedef struct qelp_in_buffer {
    const void* src;
    size_t size;
    size_t pos;
} qelp_in_buffer;

/* Output of a push call: the call writes from dst[pos] on and advances pos;
 * it never writes at or past dst[size]. dst may be NULL only when
 * pos == size. */
typedef struct qelp_out_buffer {
    void* dst;
    size_t size;
    size_t pos;
} qelp_out_buffer;

typedef enum qelp_action {
    QELP_RUN = 0,    /* take input, give what output is ready */
    QELP_FLUSH = 1,  /* ... and make everything taken so far decodable */
    QELP_FINISH = 2  /* no input follows what is in `in` */
} qelp_action;

typedef struct qelp_compressor qelp_compressor;

/* A compressor for one stream with `options` (NULL: the defaults), or NULL
 * with *error (when `error` is not NULL) set to QELP_ERROR_OPTIONS or
 * QELP_ERROR_MEMORY. The compressor works on a thread of its own beside
 * the `threads` of the options. */
QELP_API qelp_compressor* qelp_compressor_new(const qelp_options* options, int* error);

/* Takes input from `in` and writes the stream into `out`. *pending (when
 * `pending` is not NULL) is set to the number of output bytes held back for
 * want of room in `out`; under QELP_FLUSH and QELP_FINISH it is not 0 until
 * the flush or the stream is complete, so a caller calls again with the
 * same action, the rest of its input and new room until it is 0. A call
 * returns when all of `in` is taken or `out` is full.
 *
 * Without QELP_FLUSH the stream is byte for byte what qelp_compress writes
 * for the concatenated input, at every thread count. QELP_FLUSH ends the
 * stream so far (the bytes taken are all decodable from the output); input
 * after it starts a stream of its own, which readers take as the
 * continuation (streams written one after another read as one). Input
 * after QELP_FINISH completed the stream is QELP_ERROR_ARGUMENT.
 *
 * Returns QELP_OK or an error of qelp_compress_stream (its message in
 * qelp_compressor_message); QELP_ERROR_ARGUMENT for a NULL compressor or
 * buffer, a NULL pointer with bytes to take or room to fill, or pos above
 * size; QELP_ERROR_BUSY (see above). After an error other than these three
 * every further call returns the same error. */
QELP_API int qelp_compressor_push(qelp_compressor* compressor, qelp_in_buffer* in, qelp_out_buffer* out,
                                  qelp_action action, size_t* pending);

/* The message of the error a push returned, as qelp_context_message gives
 * it; "" while there was none. */
QELP_API const char* qelp_compressor_message(const qelp_compressor* compressor);

/* Ends the compressor at any point and frees it; NULL is ignored. */
QELP_API void qelp_compressor_free(qelp_compressor* compressor);

typedef struct qelp_decompressor qelp_decompressor;

/* A decompressor (options: `threads` and the message function; NULL: the
 * defaults), or NULL with *error set to QELP_ERROR_MEMORY. */
QELP_API qelp_decompressor* qelp_decompressor_new(const qelp_options* options, int* error);

/* Takes stream bytes from `in` and writes what they hold into `out`. A
 * qelp stream has no end marker: QELP_FINISH tells that no input follows
 * what `in` holds, and only then are the last block's bytes (and a failure
 * of a stream cut short) certain. Before that, output comes as the blocks
 * are decoded; a block's bytes may wait for the start of the next block.
 * QELP_FLUSH is QELP_RUN here. *pending as for qelp_compressor_push: under
 * QELP_FINISH, 0 means the whole output is written. The bytes, the
 * messages and the error are those of qelp_decompress_stream for the
 * concatenated input, at every thread count; the error comes after the
 * output of the blocks before it. Input is never held whole: the
 * decompressor keeps a few blocks' worth (per thread). Errors otherwise as
 * for qelp_compressor_push. */
QELP_API int qelp_decompressor_push(qelp_decompressor* decompressor, qelp_in_buffer* in, qelp_out_buffer* out,
                                    qelp_action action, size_t* pending);

QELP_API const char* qelp_decompressor_message(const qelp_decompressor* decompressor);

/* Ends the decompressor at any point and frees it; NULL is ignored. */
QELP_API void qelp_decompressor_free(qelp_decompressor* decompressor);

/* ---- Blocks ---- */

/* One block of a stream: its first byte (the 'B' of its header) counted
 * from the start of the stream, its length in bytes through its trailer,
 * the bytes it holds, and the number of the stream it belongs to when
 * several were written one after another (0 for the first; every stream
 * header counts, also of a stream without blocks). */
typedef struct qelp_block_info {
    uint64_t offset;
    uint64_t compressed_size;
    uint64_t decompressed_size;
    uint32_t stream_index;
} qelp_block_info;

/* Reads `size` bytes at `offset` of the stream into `data`. Returns the
 * number read, which must be `size` (anything else, a negative number
 * included, fails the call). */
typedef long (*qelp_read_at_function)(void* user, uint64_t offset, void* data, size_t size);

/* Lists the blocks of the `stream_size` bytes that `read_at` reaches,
 * without decoding them: from the end backwards, each block's trailer leads
 * to its header, and the bytes before that must be another block or a
 * stream header. On QELP_OK, *blocks (free it with qelp_free_blocks; NULL
 * when *count is 0) holds *count blocks in stream order. A listing is the
 * framing alone: a block whose body is damaged is found when it is decoded.
 * Refused with QELP_ERROR_NOT_LISTABLE: a stream without a stream header at
 * its start, one that ends inside a block, a damaged trailer or header, a
 * stream header of a version the library does not read; the stream may
 * still be read in order (qelp_decompress_stream), which reports the
 * failure. Other errors: QELP_ERROR_READ (read_at did not deliver),
 * QELP_ERROR_MEMORY, QELP_ERROR_ARGUMENT (a NULL function or result). */
QELP_API int qelp_list_blocks(qelp_read_at_function read_at, void* user, uint64_t stream_size,
                              qelp_block_info** blocks, size_t* count);

/* Frees a list of qelp_list_blocks; NULL is ignored. */
QELP_API void qelp_free_blocks(qelp_block_info* blocks);

/* Decompresses the one block of `size` bytes at `block` (as listed, from its
 * 'B' through its trailer) into `destination`, storing the bytes restored
 * in *written (`written` may be NULL). A capacity of the block's
 * decompressed size (bytes 2 to 4 of its header) suffices; with less,
 * QELP_ERROR_DESTINATION_FULL. Refused: bytes that are not exactly one
 * block (QELP_ERROR_NOT_A_STREAM, or QELP_ERROR_CORRUPT when the body does
 * not decode to the size its header gives); otherwise the errors of
 * qelp_decompress. */
QELP_API int qelp_decompress_block(qelp_context* context, const void* block, size_t size, void* destination,
                                   size_t capacity, size_t* written);

/* Compresses `size` bytes (1 to options->block_size) as one block, exactly
 * as qelp_compress writes the block for that slice of its input: the block
 * header through the trailer, stored or compressed by the same rule. The
 * blocks of an input cut every block_size bytes, joined after the header of
 * qelp_write_stream_header, are the stream qelp_compress writes. A capacity
 * of qelp_compress_bound(size, options) - 6 suffices. `options` NULL: the
 * defaults. Refused: size 0 or above the block size, options out of range
 * (QELP_ERROR_OPTIONS); a small destination (QELP_ERROR_DESTINATION_FULL);
 * otherwise the errors of qelp_compress. */
QELP_API int qelp_compress_block(qelp_context* context, const qelp_options* options, const void* source,
                                 size_t size, void* destination, size_t capacity, size_t* written);

/* The 6-byte stream header that starts every stream written with
 * `options` (NULL: the defaults). Refused: options out of range
 * (QELP_ERROR_OPTIONS), a capacity below 6 (QELP_ERROR_DESTINATION_FULL),
 * a NULL destination (QELP_ERROR_ARGUMENT). */
QELP_API int qelp_write_stream_header(const qelp_options* options, void* destination, size_t capacity,
                                      size_t* written);

#ifdef __cplusplus
}
#endif

#endif
