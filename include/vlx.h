/*
 * vlx: lossless compression of PCM WAV audio, as a C library.
 *
 * The library offers what the vlx program does (compress a WAV file,
 * decompress it back byte for byte, verify a compressed file, convert it to
 * another level) and what a player or an editor needs on top: the
 * properties of a compressed file, decoding any range of its blocks into
 * memory, and reading and writing its tag.
 *
 * A block is one sample of every channel; audio lengths are counted in
 * blocks. Decoded audio is laid out as in the data chunk of a WAV file:
 * little-endian samples, channels interleaved, 8-bit samples unsigned.
 *
 * Functions that report a result return 0 (VLX_OK) on success or one of
 * the VLX_ERROR_* codes below; vlx_error_text() names each. Names of files
 * are passed as given to the C library; for the whole-file operations "-"
 * means standard input (as the input) or standard output (as the output).
 *
 * Threads: the library holds no state between calls, so separate calls on
 * separate objects may run on separate threads at once. Each object type
 * says next to its declaration whether two threads may use one object at
 * the same time: only a vlx_kill_flag may; a vlx_file and a vlx_encoder
 * may not (one thread at a time, or a lock of the caller's).
 */
#ifndef VLX_H
#define VLX_H

#include <stdint.h>
#include <stddef.h>

#if defined(__GNUC__)
#define VLX_API __attribute__((visibility("default")))
#else
#define VLX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions ---------------------------------------------------------- */

/* The version of the program and library, as vlx --version prints it. */
#define VLX_VERSION_STRING "3.96"
/* The file format version that compression writes. */
#define VLX_FORMAT_WRITTEN 3960
/* The oldest file format version that decoding reads. */
#define VLX_FORMAT_OLDEST_READ 3930

/* The version string of the library actually linked (VLX_VERSION_STRING of
 * its build); a static string. */
VLX_API const char* vlx_version(void);

/* ---- Errors ------------------------------------------------------------ */

/* Result codes. The numbers are those the vlx program prints beside its
 * error texts and are stable. */
enum {
    VLX_OK = 0,
    VLX_ERROR_UNDEFINED = -1,
    VLX_ERROR_IO_READ = 1000,
    VLX_ERROR_IO_WRITE = 1001,
    VLX_ERROR_INVALID_INPUT_FILE = 1002,
    VLX_ERROR_INVALID_OUTPUT_FILE = 1003,
    VLX_ERROR_INPUT_FILE_TOO_LARGE = 1004,
    VLX_ERROR_UNSUPPORTED_BIT_DEPTH = 1005,
    VLX_ERROR_UNSUPPORTED_SAMPLE_RATE = 1006,
    VLX_ERROR_UNSUPPORTED_CHANNEL_COUNT = 1007,
    VLX_ERROR_INPUT_FILE_TOO_SMALL = 1008,
    VLX_ERROR_INVALID_CHECKSUM = 1009,
    VLX_ERROR_DECOMPRESSING_FRAME = 1010,
    VLX_ERROR_INITIALIZING_DECODER = 1011,
    VLX_ERROR_INVALID_FUNCTION_PARAMETER = 1012,
    VLX_ERROR_UNSUPPORTED_FILE_TYPE = 1013,
    VLX_ERROR_UNSUPPORTED_FILE_VERSION = 1014,
    VLX_ERROR_INSUFFICIENT_MEMORY = 2000,
    VLX_ERROR_LOADING_COMPRESSOR = 3000,
    VLX_ERROR_LOADING_INFO = 3001,
    VLX_ERROR_LOADING_DECOMPRESSOR = 3002,
    VLX_ERROR_USER_STOPPED_PROCESSING = 4000,
    VLX_ERROR_SKIPPED = 4001,
    VLX_ERROR_BAD_PARAMETER = 5000,
    VLX_ERROR_COMPRESS_TOO_MUCH_DATA = 6000
};

/* The text of a result code, exactly as the vlx program prints it after
 * "Error: CODE: "; "no error" for VLX_OK (0) and "Unknown error code" for a
 * value that is not a code. A static string. */
VLX_API const char* vlx_error_text(int32_t code);

/* ---- Running an operation ---------------------------------------------- */

/* Called on the operation's thread with the progress in thousandths of a
 * percent (at most 100000), about every whole percent of the work and once
 * more at the end. The value is that of the middle of the step just done,
 * so the last report is half a step short of 100000 (95000 for a work of
 * ten steps), and a work too short for a step reports 100000 at once.
 * `user` is the pointer given to the operation. */
typedef void (*vlx_progress_callback)(int32_t thousandths_of_percent, void* user);

/* A flag through which another thread pauses or stops a running
 * operation. Create one per operation (or reuse it between operations),
 * pass it in, and set it from anywhere: the value is kept in an atomic
 * object, so no locking is needed on either side. Thread-safe: any number
 * of threads may set and read one flag at once. */
typedef struct vlx_kill_flag vlx_kill_flag;

enum {
    VLX_KILL_RUN = 0,   /* carry on (the initial value) */
    VLX_KILL_PAUSE = -1, /* wait, polling every 50 ms, until the value changes */
    VLX_KILL_STOP = 1   /* end the operation with VLX_ERROR_USER_STOPPED_PROCESSING */
};

/* A new flag reading VLX_KILL_RUN, or NULL without memory. */
VLX_API vlx_kill_flag* vlx_kill_flag_create(void);
/* Releases a flag; NULL is ignored. No operation may still be using it. */
VLX_API void vlx_kill_flag_destroy(vlx_kill_flag* flag);
/* Stores `value` (any value other than VLX_KILL_RUN and VLX_KILL_PAUSE
 * stops); safe from any thread. */
VLX_API void vlx_kill_flag_set(vlx_kill_flag* flag, int32_t value);
/* The value last stored; safe from any thread. */
VLX_API int32_t vlx_kill_flag_get(const vlx_kill_flag* flag);

/* ---- Whole-file operations --------------------------------------------- */
/*
 * Each runs to completion on the caller's thread and returns its result.
 * Common arguments:
 *   progress  may be NULL;
 *   user      handed to `progress` unchanged;
 *   kill      may be NULL; a pause or stop request is seen at the next
 *             progress report (the callback runs first, so it may itself
 *             set the flag);
 *   threads   the most threads the operation may use; 0 lets the library
 *             choose (one per processor the process may use), 1 works on
 *             the calling thread alone, more code the frames on that many
 *             worker threads (at most 1024). Every count gives the same
 *             bytes and the same progress, reported on the caller's thread.
 *             Negative counts give VLX_ERROR_INVALID_FUNCTION_PARAMETER.
 * A level is one of 1000 (fast), 2000 (normal), 3000 (high), 4000 (extra
 * high), 5000 (insane) or 6000 (braindead); any other value gives
 * VLX_ERROR_INVALID_FUNCTION_PARAMETER, as does a NULL name. A named
 * regular output is written beside its final name and put in place only
 * when the operation succeeds, so a failed or stopped operation leaves no
 * new file and an existing one as it was; an output that is one of the
 * operation's inputs is refused with VLX_ERROR_INVALID_OUTPUT_FILE.
 */

/* Compresses the WAV file `input` into the compressed file `output`: the
 * same bytes as `vlx INPUT OUTPUT -cLEVEL`. */
VLX_API int32_t vlx_compress_file(const char* input, const char* output, int32_t level,
                                  vlx_progress_callback progress, void* user,
                                  vlx_kill_flag* kill, int32_t threads);

/* vlx_compress_file, and when the WAV input is refused, the line that says
 * why, as the vlx program prints it after its error line ("unsupported WAV:
 * 32-bit float samples", "not a WAV file (no RIFF/WAVE header)", "damaged
 * WAV: the file ends inside the chunk ..."): copied into `reason`, at most
 * `reason_size` bytes with the terminating NUL, cut short when longer. The
 * string is empty when the operation succeeds or fails for another cause
 * (a write error, a stop). `reason` may be NULL when `reason_size` is 0. */
VLX_API int32_t vlx_compress_file_with_reason(const char* input, const char* output,
                                              int32_t level, vlx_progress_callback progress,
                                              void* user, vlx_kill_flag* kill, int32_t threads,
                                              char* reason, size_t reason_size);

/* Restores the WAV file from the compressed (or link) file `input`, byte
 * for byte: `vlx INPUT OUTPUT -d`. */
VLX_API int32_t vlx_decompress_file(const char* input, const char* output,
                                    vlx_progress_callback progress, void* user,
                                    vlx_kill_flag* kill, int32_t threads);

/* Decodes every block of `input` and checks every frame against its
 * checksum, writing nothing: `vlx INPUT -v`. */
VLX_API int32_t vlx_verify_file(const char* input, vlx_progress_callback progress, void* user,
                                vlx_kill_flag* kill, int32_t threads);

/* Re-encodes `input` at `level` into `output`, keeping its tag: `vlx INPUT
 * OUTPUT -nLEVEL`. VLX_ERROR_SKIPPED, creating nothing, when `input` is of
 * the current format and already has that level. */
VLX_API int32_t vlx_convert_file(const char* input, const char* output, int32_t level,
                                 vlx_progress_callback progress, void* user,
                                 vlx_kill_flag* kill, int32_t threads);

/* ---- An open compressed file ------------------------------------------- */

/* A compressed file (or a link file, which names a range of blocks of
 * another compressed file) opened for reading its properties, decoding and
 * tag work. Not thread-safe: one vlx_file must not be used by two threads
 * at the same time (separate vlx_file objects, even of the same file, may). */
typedef struct vlx_file vlx_file;

/* What a compressed file holds. For a link file the counts are those of
 * its range. */
typedef struct vlx_properties {
    int32_t format_version;    /* file format version, 3930 ... 3960 */
    int32_t level;             /* compression level, 1000 ... 6000 */
    int32_t sample_rate;       /* blocks per second */
    int32_t channels;          /* 1 or 2 */
    int32_t bits_per_sample;   /* 8, 16 or 24 */
    int32_t block_align;       /* bytes of one decoded block */
    int32_t total_blocks;      /* blocks that decoding delivers */
    int32_t length_ms;         /* total_blocks in milliseconds, rounded down */
    int32_t wav_header_bytes;  /* bytes of the WAV file in front of the audio */
    int32_t wav_trailer_bytes; /* bytes of the WAV file after the audio */
    int32_t tag_bytes;         /* bytes the tag takes at the end of the file, 0 for none */
} vlx_properties;

/* Opens `name` (the file must exist and be writable, since the tag is
 * written in place). Returns the file, or NULL with `*error` (if `error`
 * is not NULL) set: VLX_ERROR_INVALID_INPUT_FILE for a file that is not a
 * readable compressed file, VLX_ERROR_UNDEFINED for a format older than
 * VLX_FORMAT_OLDEST_READ, VLX_ERROR_BAD_PARAMETER for an empty name. */
VLX_API vlx_file* vlx_open(const char* name, int32_t* error);

/* Closes the file and releases everything it holds; NULL is ignored. */
VLX_API void vlx_close(vlx_file* file);

/* Fills `*properties`. */
VLX_API int32_t vlx_get_properties(vlx_file* file, vlx_properties* properties);

/* Copies the WAV file's bytes in front of the audio (wav_header_bytes of
 * them) to `buffer`, which holds `size` bytes. VLX_ERROR_BAD_PARAMETER if
 * they do not fit. */
VLX_API int32_t vlx_get_wav_header(vlx_file* file, void* buffer, int32_t size);

/* Copies the WAV file's bytes after the audio (wav_trailer_bytes of them). */
VLX_API int32_t vlx_get_wav_trailer(vlx_file* file, void* buffer, int32_t size);

/* Decodes up to `count` blocks from block `first` (0 is the first block of
 * the file or range) into `buffer`, which holds count x block_align bytes,
 * and stores in `*decoded` how many came (fewer only at the end; 0 from
 * `first` = total_blocks on). Reading on from where the previous call ended
 * costs nothing extra; any other `first` seeks, which decodes from the
 * start of the frame holding it. VLX_ERROR_INVALID_CHECKSUM when a frame
 * failed its checksum or held an impossible sample (the blocks are still
 * delivered, silent from where the damage was found); VLX_ERROR_IO_READ
 * when the file could not be read. */
VLX_API int32_t vlx_decode_blocks(vlx_file* file, int32_t first, int32_t count, void* buffer,
                                  int32_t* decoded);

/* ---- Files through callbacks ------------------------------------------- */
/*
 * A caller that holds the bytes itself (in memory, in a container, behind a
 * network protocol) hands them over through these functions. Every result
 * is checked: a callback that fails, reports more than it was asked for or
 * a negative count other than an error ends the call with an error code
 * (never a crash), and no byte beyond those a read delivered is looked at.
 * Callbacks are called only on the thread that called the library, never
 * from its worker threads, and only during a call on the object they were
 * given to.
 */
typedef struct vlx_io {
    /* Reads up to `size` bytes at the current position into `buffer`:
     * the count read (fewer than asked is fine, the library asks again), 0
     * at the end, negative for an error. A count above `size` is an error.
     * Decoding needs it; the encoder does not use it (may be NULL). */
    int64_t (*read)(void* user, void* buffer, int64_t size);
    /* Moves the position to `offset` bytes from the start: 0, or anything
     * else for an error. Decoding and the encoder need it. */
    int32_t (*seek)(void* user, int64_t offset);
    /* The total bytes of the file, negative for an error or an unknown
     * size. Decoding needs it (the tag and the trailer are at the end); the
     * encoder does not use it (may be NULL). */
    int64_t (*size)(void* user);
    /* Writes `size` bytes at the current position, overwriting or
     * extending, and returns `size`; anything else is an error. The encoder
     * needs it; decoding does not use it (may be NULL). */
    int64_t (*write)(void* user, const void* data, int64_t size);
} vlx_io;

/* Opens a compressed file through `io` (copied; `user` is handed to every
 * callback unchanged and must stay valid until vlx_close()). The file is
 * read only: everything of an open file works but vlx_tag_save(), which
 * gives VLX_ERROR_INVALID_OUTPUT_FILE (the fields may still be changed in
 * memory). A link file is refused (VLX_ERROR_INVALID_INPUT_FILE), since it
 * names another file. Errors in `*error` (if not NULL) with a NULL result:
 * the codes vlx_open() gives for the same bytes in a file (a callback that
 * fails or misbehaves while the file is opened reads as an unreadable
 * file: VLX_ERROR_INVALID_INPUT_FILE); VLX_ERROR_BAD_PARAMETER for a NULL
 * io or a NULL read, seek or size. Later, a failing callback makes
 * vlx_decode_blocks() give VLX_ERROR_IO_READ (or VLX_ERROR_INVALID_CHECKSUM
 * when the frame's bytes came only in part), as a failing file does. */
VLX_API vlx_file* vlx_open_io(const vlx_io* io, void* user, int32_t* error);

/* ---- Frames ------------------------------------------------------------ */
/*
 * The audio of a file is coded in frames, each decodable on its own and
 * checked by its own checksum; a seek decodes from the start of the frame
 * holding the block sought. Frame by frame decoding is vlx_decode_blocks()
 * over each frame's blocks in turn. For a link file the frames are those
 * its range touches, the first and last cut to the range.
 */

/* The number of frames of the file (or range), or a negative value when
 * `file` is NULL or failed. */
VLX_API int32_t vlx_frame_count(vlx_file* file);

/* The blocks a full frame holds (every frame but the last one holds this
 * many in a file of the current format), 0 for an invalid file. */
VLX_API int32_t vlx_blocks_per_frame(vlx_file* file);

/* The first block of frame `frame` (0 ... vlx_frame_count() - 1), counted
 * as vlx_decode_blocks() counts, and how many blocks it holds; either
 * pointer may be NULL. VLX_ERROR_BAD_PARAMETER outside the frames. */
VLX_API int32_t vlx_frame_blocks(vlx_file* file, int32_t frame, int32_t* first_block,
                                 int32_t* blocks);

/* ---- Encoding pushed PCM ----------------------------------------------- */

/* Compresses PCM that the caller pushes into a compressed file written
 * through write and seek callbacks: byte for byte what `vlx IN OUT -cLEVEL`
 * writes for IN = the canonical 44-byte WAV header of those samples
 * followed by them, at every thread count. The file is written from
 * offset 0 of an empty output; the last 64 KiB or so are held back until
 * vlx_encoder_finish(), which goes back to complete the header and the
 * seek table. Not thread-safe: one encoder must not be used by two
 * threads at the same time. */
typedef struct vlx_encoder vlx_encoder;

/* A new encoder for `channels` (1 or 2) channels of `bits_per_sample` (8,
 * 16 or 24) bits at `sample_rate` blocks per second, at `level` (1000 ...
 * 5000, as on the command line) on up to `threads` threads (0: one per
 * processor, as in the whole-file operations). `io` is copied; `user` must
 * stay valid until vlx_encoder_free(). Nothing is written before the first
 * vlx_encoder_write() or vlx_encoder_finish(). NULL with `*error` (if not
 * NULL): VLX_ERROR_BAD_PARAMETER for a NULL io, write or seek;
 * VLX_ERROR_UNSUPPORTED_CHANNEL_COUNT, VLX_ERROR_UNSUPPORTED_BIT_DEPTH,
 * VLX_ERROR_UNSUPPORTED_SAMPLE_RATE (not positive) or
 * VLX_ERROR_INVALID_FUNCTION_PARAMETER (level, threads) for the rest. */
VLX_API vlx_encoder* vlx_encoder_new(const vlx_io* io, void* user, int32_t sample_rate,
                                     int32_t channels, int32_t bits_per_sample, int32_t level,
                                     int32_t threads, int32_t* error);

/* Announces how many blocks will be written in all, before the first
 * vlx_encoder_write(). With it the file goes out as the samples come;
 * without it the samples wait in a temporary file until
 * vlx_encoder_finish() (the header sizes the seek table from the length).
 * VLX_ERROR_INVALID_FUNCTION_PARAMETER after the first write, for a count
 * below 1 or one too large for the format. A different count actually
 * written makes vlx_encoder_write() or vlx_encoder_finish() fail with
 * VLX_ERROR_INVALID_FUNCTION_PARAMETER. */
VLX_API int32_t vlx_encoder_expect_blocks(vlx_encoder* encoder, int64_t blocks);

/* Adds `blocks` blocks of interleaved samples laid out as in a WAV data
 * chunk (U8, S16LE or S24LE packed in 3 bytes): blocks x channels x bytes
 * per sample bytes of `samples`. VLX_ERROR_IO_WRITE when a callback
 * failed, VLX_ERROR_COMPRESS_TOO_MUCH_DATA past what the format can hold,
 * VLX_ERROR_BAD_PARAMETER for a negative count or NULL samples; after any
 * failure every later call but vlx_encoder_free() fails the same way. */
VLX_API int32_t vlx_encoder_write(vlx_encoder* encoder, const void* samples, int64_t blocks);

/* Sets tag field `name` to the string `value` (NULL or empty removes it),
 * at any time before vlx_encoder_finish(); the fields are written as an
 * extensible tag at the end of the file, exactly as vlx_tag_set_string()
 * and vlx_tag_save(file, 0) on the untagged file would. */
VLX_API int32_t vlx_encoder_set_tag_string(vlx_encoder* encoder, const char* name,
                                           const char* value);

/* Encodes the last frame, then completes the header and the seek table
 * through seek and write and appends the tag. VLX_ERROR_BAD_PARAMETER
 * when no block was written (a file needs audio; the encoder stays usable),
 * VLX_ERROR_IO_WRITE when a callback failed, VLX_ERROR_INPUT_FILE_TOO_LARGE
 * when the file grew past 2 GiB, VLX_ERROR_UNDEFINED when the tag would not
 * read back as itself (vlx_tag_save() refuses the same; the file is then
 * complete without it). Once only; the encoder may then only be freed. */
VLX_API int32_t vlx_encoder_finish(vlx_encoder* encoder);

/* Releases the encoder (an unfinished file stays as far as it was
 * written); NULL is ignored. */
VLX_API void vlx_encoder_free(vlx_encoder* encoder);

/* ---- The tag ----------------------------------------------------------- */
/*
 * The tag at the end of the file: a list of named fields, held in memory
 * once the file is open. Changes stay in memory until vlx_tag_save(). Field
 * names are compared exactly. A tag holds at most 256 fields.
 */

/* The kind of tag the file ended with when opened or last saved. */
enum { VLX_TAG_NONE = 0, VLX_TAG_EXTENSIBLE = 1, VLX_TAG_ID3V1 = 2 };
VLX_API int32_t vlx_tag_kind(vlx_file* file);

/* Number of fields, and the name of field `index` (0 ... count - 1; NULL
 * outside). The name stays valid until the tag is next changed or the file
 * closed. */
VLX_API int32_t vlx_tag_field_count(vlx_file* file);
VLX_API const char* vlx_tag_field_name(vlx_file* file, int32_t index);

/* The value bytes of field `index` (`*value` stays valid as the name does),
 * their count and, when `flags` is not NULL, the field's flag bits.
 * VLX_ERROR_BAD_PARAMETER outside the list. Text values hold their
 * terminating zero byte. */
VLX_API int32_t vlx_tag_field_value(vlx_file* file, int32_t index, const void** value,
                                    int32_t* bytes, int32_t* flags);

/* Copies the field `name` as a string to `buffer` (`size` bytes, cut and
 * always terminated when size > 0). Returns the string's full length, or
 * -1 when there is no such field (the buffer then holds ""). */
VLX_API int32_t vlx_tag_get_string(vlx_file* file, const char* name, char* buffer, int32_t size);

/* Sets field `name` to the string `value`, in place of a field of that
 * name or at the end of the list. A NULL or empty value removes the field.
 * VLX_ERROR_BAD_PARAMETER for a NULL name or a full list. */
VLX_API int32_t vlx_tag_set_string(vlx_file* file, const char* name, const char* value);

/* Sets field `name` to `bytes` bytes of `value` and 32 flag bits that are
 * stored and read back unchanged. */
VLX_API int32_t vlx_tag_set(vlx_file* file, const char* name, const void* value, int32_t bytes,
                            int32_t flags);

/* Writes the fields to the end of the file, replacing every tag there: as
 * an extensible tag, or with `as_id3v1` non-zero as a 128-byte ID3v1 block
 * (which keeps only Title, Artist, Album, Year, Comment, Track and Genre,
 * cut to its widths). An empty list only removes the old tags. The file is
 * then read again, so the properties and the fields are those now on disk.
 * VLX_ERROR_IO_WRITE when writing failed, VLX_ERROR_UNDEFINED when the old
 * tag could not be cut off; after a failure to read the file again, every
 * call but vlx_close() gives VLX_ERROR_INVALID_INPUT_FILE. */
VLX_API int32_t vlx_tag_save(vlx_file* file, int32_t as_id3v1);

#ifdef __cplusplus
}
#endif

#endif
