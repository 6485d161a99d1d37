/* Compresses a WAV file with the vlx library: the same bytes as
 *   vlx IN OUT -cLEVEL
 * Usage: vlx_file IN OUT LEVEL */
#include <stdio.h>
#include <stdlib.h>

#include <vlx.h>

static void show_progress(int32_t thousandths, void* user) {
    const char* name = user;
    if (thousandths >= 0) fprintf(stderr, "\r%s: %5.1f%%", name, thousandths / 1000.0);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s IN OUT LEVEL\n", argv[0]);
        return 2;
    }
    const int32_t level = (int32_t)strtol(argv[3], NULL, 10);
    const int32_t result = vlx_compress_file(argv[1], argv[2], level, show_progress, argv[1],
                                             NULL, 0);
    fputc('\n', stderr);
    if (result != VLX_OK) {
        fprintf(stderr, "%s: %d: %s\n", argv[1], (int)result, vlx_error_text(result));
        return 1;
    }
    return 0;
}
