/* Compresses raw PCM samples (interleaved, laid out as in a WAV file's
 * data) read from a file or a pipe, pushing them to the vlx library's
 * encoder piece by piece, as a recorder or a transcoder would. The output
 * goes through write and seek callbacks over a stdio file; the file is the
 * one `vlx IN OUT -cLEVEL` writes for the canonical WAV file of the
 * samples. Fields NAME=VALUE become the file's tag.
 * Usage: vlx_encode RAW|- OUT RATE CHANNELS BITS LEVEL [THREADS [NAME=VALUE ...]] */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <vlx.h>

#define PIECE_BYTES 65536

static int64_t file_write(void* user, const void* data, int64_t size) {
    return (int64_t)fwrite(data, 1, (size_t)size, (FILE*)user);
}

static int32_t file_seek(void* user, int64_t offset) {
    return fseeko((FILE*)user, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

static int fail(const char* what, int32_t error) {
    fprintf(stderr, "%s: %d: %s\n", what, (int)error, vlx_error_text(error));
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: %s RAW|- OUT RATE CHANNELS BITS LEVEL [THREADS [NAME=VALUE ...]]\n",
                argv[0]);
        return 2;
    }
    const int32_t rate = (int32_t)strtol(argv[3], NULL, 10);
    const int32_t channels = (int32_t)strtol(argv[4], NULL, 10);
    const int32_t bits = (int32_t)strtol(argv[5], NULL, 10);
    const int32_t level = (int32_t)strtol(argv[6], NULL, 10);
    const int32_t threads = argc > 7 ? (int32_t)strtol(argv[7], NULL, 10) : 0;
    FILE* in = strcmp(argv[1], "-") == 0 ? stdin : fopen(argv[1], "rb");
    if (in == NULL) return fail(argv[1], VLX_ERROR_INVALID_INPUT_FILE);
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) return fail(argv[2], VLX_ERROR_INVALID_OUTPUT_FILE);

    /* The encoder neither reads nor measures its output. */
    const vlx_io io = {NULL, file_seek, NULL, file_write};
    int32_t error = 0;
    vlx_encoder* encoder = vlx_encoder_new(&io, out, rate, channels, bits, level, threads, &error);
    if (encoder == NULL) return fail(argv[2], error);
    for (int i = 8; i < argc && error == VLX_OK; i++) {
        char* equals = strchr(argv[i], '=');
        if (equals == NULL) {
            error = VLX_ERROR_BAD_PARAMETER;
            break;
        }
        *equals = '\0';
        error = vlx_encoder_set_tag_string(encoder, argv[i], equals + 1);
    }

    /* The samples come in pieces that need not end on a block: the part of
     * a block left over waits for the next piece. Without a length
     * announced, the encoder holds them until the end. */
    const int32_t align = channels * bits / 8;
    unsigned char* piece = malloc(PIECE_BYTES + (size_t)(align > 0 ? align : 1));
    size_t held = 0;
    while (error == VLX_OK && piece != NULL) {
        const size_t got = fread(piece + held, 1, PIECE_BYTES, in);
        held += got;
        const size_t whole = held / (size_t)align;
        error = vlx_encoder_write(encoder, piece, (int64_t)whole);
        memmove(piece, piece + whole * (size_t)align, held - whole * (size_t)align);
        held -= whole * (size_t)align;
        if (got == 0) break;
    }
    if (piece == NULL) error = VLX_ERROR_INSUFFICIENT_MEMORY;
    if (error == VLX_OK && (ferror(in) || held != 0)) error = VLX_ERROR_IO_READ;
    if (error == VLX_OK) error = vlx_encoder_finish(encoder);
    vlx_encoder_free(encoder);
    free(piece);
    if (in != stdin) fclose(in);
    if (fclose(out) != 0 && error == VLX_OK) error = VLX_ERROR_IO_WRITE;
    if (error != VLX_OK) {
        remove(argv[2]);
        return fail(argv[2], error);
    }
    return 0;
}
