/* Sets or removes tag fields of a compressed audio file with the vlx
 * library and writes the tag back.
 * Usage: vlx_tag [--id3] FILE NAME=VALUE ...   (NAME= removes the field) */
#include <stdio.h>
#include <string.h>

#include <vlx.h>

int main(int argc, char** argv) {
    int first = 1;
    int32_t as_id3 = 0;
    if (argc > 1 && strcmp(argv[1], "--id3") == 0) {
        as_id3 = 1;
        first = 2;
    }
    if (argc < first + 1) {
        fprintf(stderr, "usage: %s [--id3] FILE NAME=VALUE ...\n", argv[0]);
        return 2;
    }
    int32_t error = 0;
    vlx_file* file = vlx_open(argv[first], &error);
    for (int i = first + 1; file != NULL && error == VLX_OK && i < argc; i++) {
        char name[256];
        const char* equals = strchr(argv[i], '=');
        const size_t length = equals ? (size_t)(equals - argv[i]) : 0;
        if (equals == NULL || length == 0 || length >= sizeof name) {
            fprintf(stderr, "%s: not NAME=VALUE\n", argv[i]);
            vlx_close(file);
            return 2;
        }
        memcpy(name, argv[i], length);
        name[length] = '\0';
        error = vlx_tag_set_string(file, name, equals + 1);
    }
    if (file != NULL && error == VLX_OK) error = vlx_tag_save(file, as_id3);
    vlx_close(file);
    if (error != VLX_OK) {
        fprintf(stderr, "%s: %d: %s\n", argv[first], (int)error, vlx_error_text(error));
        return 1;
    }
    return 0;
}
