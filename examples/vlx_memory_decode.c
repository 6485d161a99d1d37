/* Decodes a compressed audio file that is already in memory, frame by
 * frame, through the vlx library's read/seek/size callbacks, as a player
 * that gets its bytes from elsewhere (a container, the network) would.
 * Usage: vlx_memory_decode FILE OUT   writes the WAV file (as vlx FILE OUT -d)
 *        vlx_memory_decode FILE -     lists the frames instead */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vlx.h>

/* The caller's side of the callbacks: a buffer and a position in it. */
struct memory {
    /* Borrowed: main owns the buffer that load returned and frees it. */
    const unsigned char* data;
    int64_t size;
    /* Stays within 0..size, since memory_seek rejects other offsets and memory_read advances by no
       more than what is left. */
    int64_t position;
};

/* Copies what is left when less than `size` remains, and returns that count: with 100 bytes and
   position 90, a request for 64 yields 10, and the next one yields 0. */
static int64_t memory_read(void* user, void* buffer, int64_t size) {
    struct memory* m = user;
    int64_t n = m->size - m->position;
    if (n > size) n = size;
    memcpy(buffer, m->data + m->position, (size_t)n);
    m->position += n;
    return n;
}

/* An offset equal to the size is accepted, so that the next read returns 0; a rejected offset
   leaves the position as it was. */
static int32_t memory_seek(void* user, int64_t offset) {
    struct memory* m = user;
    if (offset < 0 || offset > m->size) return -1;
    m->position = offset;
    return 0;
}

static int64_t memory_size(void* user) { return ((struct memory*)user)->size; }

/* Reads until fread returns 0, growing the buffer as it fills. The caller frees the result; an
   empty file gives a non-null buffer and size 0. */
static unsigned char* load(const char* name, int64_t* size) {
    FILE* f = fopen(name, "rb");
    if (f == NULL) return NULL;
    unsigned char* data = NULL;
    size_t used = 0, capacity = 0, got = 0;
    do {
        if (used == capacity) {
            /* Doubling (65536, 131072, ...) whenever the buffer is full means fread is never asked
               for 0 bytes, so a result of 0 can only be the end or an error. */
            capacity = capacity ? 2 * capacity : 65536;
            unsigned char* bigger = realloc(data, capacity);
            if (bigger == NULL) break;
            data = bigger;
        }
        got = fread(data + used, 1, capacity - used, f);
        used += got;
    } while (got > 0);
    /* Tells a read error from the end of the file, and has to be asked before fclose. */
    const int failed = ferror(f);
    fclose(f);
    if (failed) {
        free(data);
        return NULL;
    }
    *size = (int64_t)used;
    return data;
}

static int fail(vlx_file* file, const char* what, int32_t error) {
    fprintf(stderr, "%s: %d: %s\n", what, (int)error, vlx_error_text(error));
    vlx_close(file);
    return 1;
}

/* Writes the stored bytes `get` fetches (the WAV header or trailer). */
static int32_t copy_stored(vlx_file* file, int32_t (*get)(vlx_file*, void*, int32_t),
                           int32_t bytes, FILE* out) {
    /* Nothing stored counts as success; malloc(0) may return NULL, which would pass for a lack of
       memory. */
    if (bytes <= 0) return VLX_OK;
    unsigned char* buffer = malloc((size_t)bytes);
    if (buffer == NULL) return VLX_ERROR_INSUFFICIENT_MEMORY;
    int32_t error = get(file, buffer, bytes);
    if (error == VLX_OK && fwrite(buffer, 1, (size_t)bytes, out) != (size_t)bytes)
        error = VLX_ERROR_IO_WRITE;
    free(buffer);
    return error;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE OUT|-\n", argv[0]);
        return 2;
    }
    struct memory m = {NULL, 0, 0};
    unsigned char* data = load(argv[1], &m.size);
    if (data == NULL) return fail(NULL, argv[1], VLX_ERROR_IO_READ);
    m.data = data;
    /* Decoding never writes: no write callback. */
    const vlx_io io = {memory_read, memory_seek, memory_size, NULL};
    int32_t error = 0;
    vlx_file* file = vlx_open_io(&io, &m, &error);
    if (file == NULL) {
        free(data);
        return fail(NULL, argv[1], error);
    }
    vlx_properties p;
    /* A failure stays in `error`, which is tested below before `p` is used. */
    error = vlx_get_properties(file, &p);
    const int32_t frames = vlx_frame_count(file);
    if (strcmp(argv[2], "-") == 0) {
        printf("frames: %d of %d blocks\n", (int)frames, (int)vlx_blocks_per_frame(file));
        for (int32_t i = 0; i < frames && error == VLX_OK; i++) {
            int32_t first = 0, blocks = 0;
            error = vlx_frame_blocks(file, i, &first, &blocks);
            printf("frame %d: blocks %d ... %d\n", (int)i, (int)first, (int)(first + blocks - 1));
        }
    } else {
        FILE* out = fopen(argv[2], "wb");
        /* With the error set, the copies and the loop are skipped, so the null `out` is never
           written to. */
        if (out == NULL) error = VLX_ERROR_INVALID_OUTPUT_FILE;
        if (error == VLX_OK) error = copy_stored(file, vlx_get_wav_header, p.wav_header_bytes, out);
        unsigned char* pcm = NULL;
        for (int32_t i = 0; i < frames && error == VLX_OK; i++) {
            int32_t first = 0, blocks = 0, got = 0;
            error = vlx_frame_blocks(file, i, &first, &blocks);
            if (error != VLX_OK) break;
            /* One buffer serves all frames. The extra byte keeps the size above zero, as realloc
               to 0 may return NULL; the separate pointer leaves `pcm` valid to free on failure. */
            unsigned char* bigger = realloc(pcm, (size_t)blocks * (size_t)p.block_align + 1);
            if (bigger == NULL) {
                error = VLX_ERROR_INSUFFICIENT_MEMORY;
                break;
            }
            pcm = bigger;
            error = vlx_decode_blocks(file, first, blocks, pcm, &got);
            if (error == VLX_OK &&
                fwrite(pcm, (size_t)p.block_align, (size_t)got, out) != (size_t)got)
                error = VLX_ERROR_IO_WRITE;
        }
        free(pcm);
        if (error == VLX_OK)
            error = copy_stored(file, vlx_get_wav_trailer, p.wav_trailer_bytes, out);
        /* Closing flushes buffered output, so it can reveal a late write error; an earlier error
           is kept, but the file is closed either way. */
        if (out != NULL && fclose(out) != 0 && error == VLX_OK) error = VLX_ERROR_IO_WRITE;
    }
    if (error != VLX_OK) {
        free(data);
        return fail(file, argv[1], error);
    }
    vlx_close(file);
    free(data);
    return 0;
}
