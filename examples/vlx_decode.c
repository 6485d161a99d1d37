/* Decodes a compressed audio file into memory, a piece at a time, with the
 * vlx library, as a player would.
 * Usage: vlx_decode FILE OUT            writes the WAV file (as vlx FILE OUT -d)
 *        vlx_decode FILE OUT FIRST COUNT writes the raw samples of COUNT
 *                                        blocks from block FIRST */
#include <stdio.h>
#include <stdlib.h>

#include <vlx.h>

/* An odd piece size, so that pieces straddle the frames. */
#define PIECE_BLOCKS 10007

static int fail(vlx_file* file, const char* what, int32_t error) {
    fprintf(stderr, "%s: %d: %s\n", what, (int)error, vlx_error_text(error));
    vlx_close(file);
    return 1;
}

/* Writes `bytes` stored bytes fetched by `get`. */
static int32_t copy_stored(vlx_file* file, int32_t (*get)(vlx_file*, void*, int32_t),
                           int32_t bytes, FILE* out) {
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
    if (argc != 3 && argc != 5) {
        fprintf(stderr, "usage: %s FILE OUT [FIRST COUNT]\n", argv[0]);
        return 2;
    }
    int32_t error = 0;
    vlx_file* file = vlx_open(argv[1], &error);
    if (file == NULL) return fail(NULL, argv[1], error);
    vlx_properties p;
    error = vlx_get_properties(file, &p);
    if (error != VLX_OK) return fail(file, argv[1], error);

    const int whole = argc == 3;
    int32_t first = whole ? 0 : (int32_t)strtol(argv[3], NULL, 10);
    int32_t left = whole ? p.total_blocks : (int32_t)strtol(argv[4], NULL, 10);
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) return fail(file, argv[2], VLX_ERROR_INVALID_OUTPUT_FILE);
    if (whole) error = copy_stored(file, vlx_get_wav_header, p.wav_header_bytes, out);

    unsigned char* pcm = malloc((size_t)PIECE_BLOCKS * (size_t)p.block_align);
    if (pcm == NULL) error = VLX_ERROR_INSUFFICIENT_MEMORY;
    while (error == VLX_OK && left > 0) {
        const int32_t want = left < PIECE_BLOCKS ? left : PIECE_BLOCKS;
        int32_t got = 0;
        error = vlx_decode_blocks(file, first, want, pcm, &got);
        if (error != VLX_OK || got == 0) break;
        if (fwrite(pcm, (size_t)p.block_align, (size_t)got, out) != (size_t)got)
            error = VLX_ERROR_IO_WRITE;
        first += got;
        left -= got;
    }
    free(pcm);
    if (whole && error == VLX_OK)
        error = copy_stored(file, vlx_get_wav_trailer, p.wav_trailer_bytes, out);
    if (fclose(out) != 0 && error == VLX_OK) error = VLX_ERROR_IO_WRITE;
    if (error != VLX_OK) return fail(file, argv[1], error);
    vlx_close(file);
    return 0;
}
