/* Prints the properties and the tag of a compressed audio file (or of a
 * link file) with the vlx library.
 * Usage: vlx_info FILE */
#include <stdio.h>

#include <vlx.h>

static void print_value(const unsigned char* bytes, int32_t count) {
    /* Text values end with their terminator; anything else is shown as hex. */
    int text = count > 0 && bytes[count - 1] == 0;
    /* Looks for a zero before the last byte, which would make printf stop early. The bytes 61 62
       00 print as "ab", while 61 00 62 00 fall through to the hex form. A count of 0 also takes
       the hex path and prints just " (0 bytes)". */
    for (int32_t i = 0; text && i + 1 < count; i++)
        if (bytes[i] == 0) text = 0;
    if (text) {
        /* Needs no length, because the checks above proved that the only zero is the last byte. */
        printf("%s\n", (const char*)bytes);
        return;
    }
    for (int32_t i = 0; i < count; i++) printf("%02x", bytes[i]);
    printf(" (%d bytes)\n", (int)count);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    int32_t error = 0;
    vlx_file* file = vlx_open(argv[1], &error);
    /* Without a handle there is nothing to close; the reason is in error. */
    if (file == NULL) {
        fprintf(stderr, "%s: %d: %s\n", argv[1], (int)error, vlx_error_text(error));
        return 1;
    }
    vlx_properties p;
    error = vlx_get_properties(file, &p);
    if (error != VLX_OK) {
        fprintf(stderr, "%s: %d: %s\n", argv[1], (int)error, vlx_error_text(error));
        vlx_close(file);
        return 1;
    }
    printf("format version: %d\n", (int)p.format_version);
    printf("level: %d\n", (int)p.level);
    printf("sample rate: %d\n", (int)p.sample_rate);
    printf("channels: %d\n", (int)p.channels);
    printf("bits per sample: %d\n", (int)p.bits_per_sample);
    printf("block align: %d\n", (int)p.block_align);
    printf("total blocks: %d\n", (int)p.total_blocks);
    printf("length ms: %d\n", (int)p.length_ms);
    printf("wav header bytes: %d\n", (int)p.wav_header_bytes);
    printf("wav trailer bytes: %d\n", (int)p.wav_trailer_bytes);
    printf("tag bytes: %d\n", (int)p.tag_bytes);

    /* The kind returned by the library indexes this table directly, so the order of the names must
       follow the library's numbering. */
    static const char* const kinds[] = {"none", "extensible", "ID3v1"};
    printf("tag: %s\n", kinds[vlx_tag_kind(file)]);
    const int32_t fields = vlx_tag_field_count(file);
    for (int32_t i = 0; i < fields; i++) {
        const void* value = NULL;
        int32_t bytes = 0;
        /* Fetches the value before printing the name, so a field that cannot be read is skipped
           without leaving half a line. */
        if (vlx_tag_field_value(file, i, &value, &bytes, NULL) != VLX_OK) continue;
        printf("  %s: ", vlx_tag_field_name(file, i));
        print_value(value, bytes);
    }
    vlx_close(file);
    return 0;
}
