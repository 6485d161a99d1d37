#ifndef QELP_H
#define QELP_H

/*
 * qelp: a block-sorting compressor for byte streams, as a library.
 *
 * The functions write exactly the bytes of the qelp command line for the
 * same input and options, and read every stream it writes (including
 * several streams written one after another, which read as one).
 *
 * Every function may be called from any thread. A context is used by one
 * call at a time; different contexts share nothing and may run at the same
 * time on different threads. A function given a null context makes a
 * temporary one for the call.
 *
 * Functions that can fail return QELP_OK (0) or one of the codes below.
 * The output of the blocks before a failure has been written when a
 * streaming call returns; a one-shot call reports how many bytes of its
 * destination it filled.
 */

#include <stddef.h>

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
 * negative number for a read error. */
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
 * own user pointers. Errors: QELP_ERROR_OPTIONS (before anything is read
 * or written), QELP_ERROR_READ, QELP_ERROR_WRITE, QELP_ERROR_MEMORY,
 * QELP_ERROR_WORK_MEMORY, QELP_ERROR_MODEL. */
QELP_API int qelp_compress_stream(qelp_context* context, const qelp_options* options,
                                  qelp_read_function read, void* read_user,
                                  qelp_write_function write, void* write_user);

/* Decompresses the stream (or the streams one after another) that `read`
 * delivers, handing the bytes to `write`. `options` may be NULL. The bytes
 * of every block before a damaged one are written, in order. Errors:
 * QELP_ERROR_READ, QELP_ERROR_WRITE, QELP_ERROR_NOT_A_STREAM,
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
 * may be NULL when their sizes are 0. Other errors as for
 * qelp_compress_stream. */
QELP_API int qelp_compress(qelp_context* context, const qelp_options* options,
                           const void* source, size_t source_size,
                           void* destination, size_t capacity, size_t* written);

/* Decompresses the `source_size` bytes at `source` into the `capacity`
 * bytes at `destination` and stores the size restored in *written (also
 * after an error: the bytes of the blocks before it; `written` may be
 * NULL). A destination too small for the whole output gives
 * QELP_ERROR_DESTINATION_FULL, filled up to its capacity. Other errors as
 * for qelp_decompress_stream. */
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

#ifdef __cplusplus
}
#endif

#endif
