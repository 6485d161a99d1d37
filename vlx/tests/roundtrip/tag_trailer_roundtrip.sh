#!/usr/bin/env bash
# WAV files whose bytes after the audio end in something that reads as a tag
# (an ID3v1 block, a tag footer) or come close to it. Readers take a tag off
# the end of a compressed file before they look for the WAV trailer, so such
# a compressed file must end with the empty 128-byte tag; every other file
# must end in its trailer as before. Each file is compressed at several
# levels, verified, restored, converted and restored again, and must come
# back byte for byte.
# Usage: tag_trailer_roundtrip.sh VLX_BINARY SAMPLES_DIR
set -euo pipefail
vlx=$1
gen=$(dirname "$vlx")/vlx_demo_wav
[ -x "$gen" ] || { echo "missing $gen"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }

le32() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $(($1 >> 8 & 255)))"; \
         printf "\\$(printf '%03o' $(($1 >> 16 & 255)))\\$(printf '%03o' $(($1 >> 24 & 255)))"; }
zeros() { head -c "$1" /dev/zero; }
field32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
size() { wc -c < "$1" | tr -d ' '; }

# The empty tag: 96 zero bytes, "ORQTAGEX", version 1000, size 128, no items.
{ zeros 96; printf 'ORQTAGEX'; le32 1000; le32 128; le32 0; zeros 12; } > terminator.bin

# Trailer pieces. Each prints its bytes.
id3v1() {  # a 128-byte ID3v1 block padded with spaces
    printf 'TAG%-30s%-30s%-30s2024%-28s\0\7\21' "A Title" "An Artist" "An Album" "A comment"
}
id3v1_tag_at_32() {  # an ID3v1 block whose bytes 32-34 spell "TAG" again
    printf 'TAG%s' "$(printf '%29s' '' | tr ' ' x)"; printf 'TAG'; zeros 93
}
list_chunk() {  # a "LIST" chunk of 18 bytes of payload
    printf 'LIST'; le32 18; printf 'INFOINAM'; le32 6; printf 'title\0'
}
id3_chunk() {  # an "id3 " chunk holding a small ID3v2 header and frame
    printf 'id3 '; le32 20; printf 'ID3\3\0\0\0\0\0\12TIT2\0\0\0\0\0\0'
}
footer() {  # a tag footer look-alike: version size items
    printf 'ORQTAGEX'; le32 "$1"; le32 "$2"; le32 "$3"; zeros 12
}
text() { printf '%s' "$(printf "%$1s" '' | tr ' ' t)"; }  # N bytes of text

# Builds NAME.wav: the generated audio, then INSIDE (counted by the RIFF
# size), then OUTSIDE (after the RIFF data, as taggers append).
make_wav() {  # name generator-options inside-function outside-function
    local name=$1 options=$2 inside=$3 outside=$4
    # shellcheck disable=SC2086
    "$gen" "$name.wav" $options
    $inside >> "$name.wav"
    local riff=$(( $(size "$name.wav") - 8 ))
    le32 "$riff" | dd of="$name.wav" bs=1 seek=4 count=4 conv=notrunc status=none
    $outside >> "$name.wav"
}

ends_in_terminator() { tail -c 128 "$1" | cmp -s - terminator.bin; }

# The stored WAV trailer sits at the end, or directly in front of the
# terminator, and equals the input's bytes after the audio.
check_layout() {  # label orq wav trailer-bytes needs-terminator
    local label=$1 orq=$2 wav=$3 trailer=$4 needs=$5 behind=0
    [ "$(field32 "$orq" 20)" = "$trailer" ] || fail "$label: trailer length $(field32 "$orq" 20)"
    if [ "$needs" = 1 ]; then
        ends_in_terminator "$orq" || fail "$label: no terminator"
        behind=128
    elif ends_in_terminator "$orq"; then
        fail "$label: terminator where none is needed"
    fi
    if [ "$trailer" -gt 0 ]; then
        cmp -s <(tail -c $((trailer + behind)) "$orq" | head -c "$trailer") \
               <(tail -c "$trailer" "$wav") || fail "$label: trailer not where it belongs"
    fi
}

none() { :; }
trailer_none() { :; }
trailer_id3() { id3v1; }
trailer_list_id3() { id3v1; }
trailer_tag_at_32() { id3v1_tag_at_32; }
trailer_footer() { text 100; footer 1000 64 1; }
trailer_footer_small_size() { text 50; footer 999 16 0; }  # refused by our reader only
trailer_footer_version_2000() { text 50; footer 2000 64 1; }  # refused by every reader
trailer_short_footer() { text 8; footer 1000 40 0; }  # 40 bytes: frames end the file too
trailer_short_text() { text 60; }
trailer_short_cut_id3() { id3v1 | head -c 100; }  # "TAG" 100 bytes from the end
trailer_plain() { text 300; }

#    name                 needs  generator options                       inside      outside
rows=(
    "none                 0      --bits 16 --channels 1 --blocks 3000    none        trailer_none"
    "list_only            0      --bits 16 --channels 2 --blocks 2500    list_chunk  trailer_none"
    "id3                  1      --bits 16 --channels 2 --blocks 3000    none        trailer_id3"
    "list_id3             1      --bits 8 --channels 1 --blocks 4000     list_chunk  trailer_list_id3"
    "id3chunk_id3         1      --bits 24 --channels 2 --blocks 2000    id3_chunk   trailer_id3"
    "tag_at_32            1      --bits 16 --channels 1 --blocks 3000    none        trailer_tag_at_32"
    "footer               1      --bits 16 --channels 2 --blocks 3000    none        trailer_footer"
    "footer_small_size    1      --bits 16 --channels 1 --blocks 3000    none        trailer_footer_small_size"
    "footer_version_2000  0      --bits 16 --channels 1 --blocks 3000    none        trailer_footer_version_2000"
    "short_footer         1      --bits 16 --channels 1 --blocks 3000    none        trailer_short_footer"
    "short_text           0      --bits 16 --channels 2 --blocks 3000    none        trailer_short_text"
    "short_cut_id3        0      --bits 16 --channels 1 --blocks 3000    none        trailer_short_cut_id3"
    "plain                0      --bits 8 --channels 2 --blocks 3000     list_chunk  trailer_plain"
)

for row in "${rows[@]}"; do
    read -r name needs g1 g2 g3 g4 g5 g6 inside outside <<< "$row"
    make_wav "$name" "$g1 $g2 $g3 $g4 $g5 $g6" "$inside" "$outside"
    # Everything after the audio: the inside chunk and the outside bytes.
    trailer=$(( $($inside | wc -c) + $($outside | wc -c) ))
    for level in 1000 2000 4000; do
        next=$(( level == 4000 ? 1000 : level * 2 ))
        label="$name -c$level"
        "$vlx" "$name.wav" "$name.orq" "-c$level" || fail "$label: compress"
        check_layout "$label" "$name.orq" "$name.wav" "$trailer" "$needs"
        "$vlx" "$name.orq" -v || fail "$label: verify"
        "$vlx" "$name.orq" "$name.back.wav" -d || fail "$label: decompress"
        cmp -s "$name.wav" "$name.back.wav" || fail "$label: restored file differs"
        # Conversion copies the terminator with the trailer.
        "$vlx" "$name.orq" "$name.conv.orq" "-n$next" || fail "$label: convert to $next"
        check_layout "$label -n$next" "$name.conv.orq" "$name.wav" "$trailer" "$needs"
        "$vlx" "$name.conv.orq" "$name.conv.wav" -d || fail "$label -n$next: decompress"
        cmp -s "$name.wav" "$name.conv.wav" || fail "$label -n$next: restored file differs"
        rm -f "$name.orq" "$name.conv.orq" "$name.back.wav" "$name.conv.wav"
    done
done

echo "all trailer round trips passed"
