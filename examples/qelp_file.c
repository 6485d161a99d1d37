/*
 * qelp_file IN OUT [-d]
 *
 * Compresses the file IN into OUT with the default options (the same bytes
 * as `qelp IN OUT`), or with -d decompresses it. Uses only <qelp.h>.
 */
#include <stdio.h>
#include <string.h>

#include <qelp.h>

/* Returns the bytes read, fewer than size near the end of the file and 0 once nothing is left. A
   short count alone does not show a failure, so ferror decides, and an error becomes -1. */
static long read_file(void* user, void* data, size_t size) {
    FILE* file = (FILE*)user;
    size_t got = fread(data, 1, size, file);
    if (ferror(file)) {
        return -1;
    }
    return (long)got;
}

/* Returns 0 when all bytes were taken and 1 for a short write. */
static int write_file(void* user, const void* data, size_t size) {
    FILE* file = (FILE*)user;
    return fwrite(data, 1, size, file) == size ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "-d") != 0)) {
        fprintf(stderr, "usage: %s IN OUT [-d]\n", argv[0]);
        return 2;
    }
    /* The check above lets a fourth argument through only if it is -d, so the count alone decides
       here. */
    int decompress = argc == 4;
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    /* Mode wb empties an existing OUT, so IN is opened first and a missing input leaves OUT
       untouched. */
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        fclose(in);
        return 1;
    }

    qelp_options options;
    qelp_options_init(&options);
    qelp_context* context = qelp_context_new();
    if (context == NULL) {
        fprintf(stderr, "%s\n", qelp_error_text(QELP_ERROR_MEMORY));
        return 1;
    }
    int code = decompress ? qelp_decompress_stream(context, &options, read_file, in, write_file, out)
                          : qelp_compress_stream(context, &options, read_file, in, write_file, out);
    if (code != QELP_OK) {
        fprintf(stderr, "qelp %s: %s\n", qelp_version(), qelp_error_text(code));
    }
    qelp_context_free(context);
    fclose(in);
    /* Closing flushes buffered bytes, so a full disk may show up only here. An earlier error code
       is kept. */
    if (fclose(out) != 0 && code == QELP_OK) {
        fprintf(stderr, "%s\n", qelp_error_text(QELP_ERROR_WRITE));
        code = QELP_ERROR_WRITE;
    }
    return code == QELP_OK ? 0 : 1;
}
