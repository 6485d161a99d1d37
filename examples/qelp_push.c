/*
 * qelp_push [-d] [-bN] [-jN] < IN > OUT
 *
 * Compresses standard input to standard output (the same bytes as
 * `qelp -bN`), or with -d decompresses it, through the push calls: the
 * program reads and writes its own buffers and hands them to the library,
 * which never calls back. -jN sets the threads (the bytes never change).
 * Uses only <qelp.h>.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qelp.h>

/* Odd sizes on purpose: nothing in the stream lines up with them. */
#define INPUT_PIECE 40000
#define OUTPUT_ROOM 7000

typedef struct coder {
    qelp_compressor* compressor;
    qelp_decompressor* decompressor;
} coder;

static int push(coder* c, qelp_in_buffer* in, qelp_out_buffer* out, qelp_action action, size_t* pending) {
    return c->compressor != NULL ? qelp_compressor_push(c->compressor, in, out, action, pending)
                                 : qelp_decompressor_push(c->decompressor, in, out, action, pending);
}

static const char* message(const coder* c) {
    return c->compressor != NULL ? qelp_compressor_message(c->compressor)
                                 : qelp_decompressor_message(c->decompressor);
}

/* Pushes one piece of input (the last one with FINISH) until all of it is
 * taken and, when finishing, nothing is pending; writes what comes out. */
static int push_piece(coder* c, const unsigned char* data, size_t size, int last) {
    static unsigned char room[OUTPUT_ROOM];
    qelp_in_buffer in = {data, size, 0};
    qelp_action action = last ? QELP_FINISH : QELP_RUN;
    size_t pending = 0;
    do {
        qelp_out_buffer out = {room, sizeof room, 0};
        int code = push(c, &in, &out, action, &pending);
        if (out.pos != 0 && fwrite(room, 1, out.pos, stdout) != out.pos) {
            fprintf(stderr, "%s\n", qelp_error_text(QELP_ERROR_WRITE));
            return QELP_ERROR_WRITE;
        }
        if (code != QELP_OK) {
            fputs(message(c), stderr);
            return code;
        }
    } while (in.pos < in.size || (last && pending != 0));
    return QELP_OK;
}

int main(int argc, char** argv) {
    qelp_options options;
    qelp_options_init(&options);
    int decompress = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-d") == 0) {
            decompress = 1;
        } else if (strncmp(argv[i], "-b", 2) == 0 && argv[i][2] != '\0') {
            unsigned long n = strtoul(argv[i] + 2, NULL, 10);
            options.block_size = (unsigned)((n * 100000 + 32767) / 32768 * 32768);
        } else if (strncmp(argv[i], "-j", 2) == 0 && argv[i][2] != '\0') {
            options.threads = (unsigned)strtoul(argv[i] + 2, NULL, 10);
        } else {
            fprintf(stderr, "usage: %s [-d] [-bN] [-jN] < IN > OUT\n", argv[0]);
            return 2;
        }
    }
    int error = QELP_OK;
    coder c = {NULL, NULL};
    if (decompress) {
        c.decompressor = qelp_decompressor_new(&options, &error);
    } else {
        c.compressor = qelp_compressor_new(&options, &error);
    }
    if (error != QELP_OK) {
        fprintf(stderr, "%s\n", qelp_error_text(error));
        return 1;
    }
    static unsigned char piece[INPUT_PIECE];
    int code = QELP_OK;
    for (;;) {
        size_t got = fread(piece, 1, sizeof piece, stdin);
        if (ferror(stdin)) {
            fprintf(stderr, "%s\n", qelp_error_text(QELP_ERROR_READ));
            code = QELP_ERROR_READ;
            break;
        }
        int last = got < sizeof piece && feof(stdin);
        code = push_piece(&c, piece, got, last);
        if (code != QELP_OK || last) {
            break;
        }
    }
    qelp_compressor_free(c.compressor);
    qelp_decompressor_free(c.decompressor);
    if (fflush(stdout) != 0 && code == QELP_OK) {
        fprintf(stderr, "%s\n", qelp_error_text(QELP_ERROR_WRITE));
        code = QELP_ERROR_WRITE;
    }
    return code == QELP_OK ? 0 : 1;
}
