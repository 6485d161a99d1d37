#!/usr/bin/env bash
# Rebuilds fuzz/seeds/ from small files that the programs themselves write.
# Usage: fuzz/make_seeds.sh BUILD_DIR   (a build holding qelp, vlx, vlx_demo_wav)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../samples
seeds=$here/seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qelp=$build/qelp
vlx=$build/vlx
wavgen=$build/vlx_demo_wav

rm -rf "$seeds"
mkdir -p "$seeds"/{qelp_decompress,qelp_roundtrip,vlx_wav_parse,vlx_decompress,vlx_tag,vlx_link,vlx_roundtrip}

# qelp: a few kilobytes of text and of records, every sort and the record modes.
head -c 3000 "$samples/log.txt" > "$work/text"
head -c 2400 "$samples/records.bin" > "$work/records"
printf 'abc' > "$work/short"
d=$seeds/qelp_decompress
"$qelp" -o6 "$work/text" "$d/text_o6"
"$qelp" -o0 "$work/text" "$d/text_o0"
"$qelp" -o4 "$work/text" "$d/text_o4"
"$qelp" -o255 "$work/text" "$d/text_o255"
"$qelp" -r4 -i -o3 "$work/records" "$d/records_r4i"
"$qelp" -r12 "$work/records" "$d/records_r12"
"$qelp" "$work/short" "$d/stored"
cat "$d/stored" "$d/text_o4" > "$d/two_streams"

# qelp_roundtrip inputs: order, record and block selectors, then the data.
r=$seeds/qelp_roundtrip
{ printf '\003\001\000'; head -c 1500 "$work/text"; } > "$r/text_o6"
{ printf '\000\001\001'; head -c 1500 "$work/text"; } > "$r/text_o0"
{ printf '\001\204\000'; cat "$work/records"; } > "$r/records_o4_r4i"
{ printf '\002\014\000'; cat "$work/records"; } > "$r/records_o3_r12"
{ printf '\003\001\000'; head -c 40000 /dev/zero | tr '\0' 'x'; } > "$r/two_blocks_runs"

# WAV files of every sample size and both channel counts, with the odd layouts.
w=$seeds/vlx_wav_parse
"$wavgen" "$w/mono8.wav" --bits 8 --channels 1 --blocks 200
"$wavgen" "$w/stereo16.wav" --bits 16 --channels 2 --blocks 150 --extra-chunks
"$wavgen" "$w/mono24.wav" --bits 24 --channels 1 --blocks 120 --fmt18 --trailer 7
"$wavgen" "$w/stereo24_stream.wav" --bits 24 --channels 2 --blocks 60 --stream-size
# As real writers make them: an extensible header, and streams as piped out
# (sizes 0xFFFFFFFF, sox's placeholder, a stream cut inside a block).
fixtures=$here/../vlx/tests/fixtures/wav
cp "$fixtures/sox_s24_stereo_44k.wav" "$w/extensible_sox_s24.wav"
cp "$fixtures/ffmpeg_pipe_s24_mono_96k.wav" "$w/stream_ffmpeg_extensible_list.wav"
cp "$fixtures/sox_pipe_u8_mono_8k.wav" "$w/stream_sox_placeholder.wav"
cp "$fixtures/sox_pipe_s24_stereo_44k_cut.wav" "$w/stream_sox_cut_block.wav"

# Compressed files at every level, one with a tag, one of two frames.
c=$seeds/vlx_decompress
"$vlx" "$w/mono8.wav" "$c/mono8_c1000" -c1000 >/dev/null
"$vlx" "$w/stereo16.wav" "$c/stereo16_c2000" -c2000 >/dev/null
"$vlx" "$w/mono24.wav" "$c/mono24_c3000" -c3000 >/dev/null
"$vlx" "$w/stereo24_stream.wav" "$c/stereo24_c4000" -c4000 >/dev/null
"$vlx" "$w/mono8.wav" "$c/mono8_c5000" -c5000 >/dev/null
"$vlx" "$w/mono8.wav" "$c/mono8_c6000" -c6000 >/dev/null
"$wavgen" "$work/silence.wav" --bits 16 --channels 2 --blocks 300 --silence
"$vlx" "$work/silence.wav" "$c/silence_c2000" -c2000 >/dev/null
"$wavgen" "$work/twin.wav" --bits 16 --channels 2 --blocks 300 --mono-twin
"$vlx" "$work/twin.wav" "$c/twin_c1000" -c1000 >/dev/null
"$wavgen" "$work/long.wav" --bits 8 --channels 1 --blocks 75000 --silence
"$vlx" "$work/long.wav" "$c/two_frames_c1000" -c1000 >/dev/null

# The same files marked as older versions, which decode with the older
# predictors and channel order (their frames then fail their checks).
for version in '\x5a\x0f' '\x64\x0f' '\x6e\x0f'; do
    for f in mono8_c1000 stereo16_c2000; do
        name=$c/${f}_v$(printf "$version" | od -An -tu2 | tr -d ' ')
        cp "$c/$f" "$name"
        printf "$version" | dd of="$name" bs=1 seek=4 conv=notrunc status=none
    done
done

# Tags: an extensible tag of two fields, an ID3v1 block, both stacked.
le32() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $(($1 >> 8 & 255)))\\$(printf '%03o' $(($1 >> 16 & 255)))\\$(printf '%03o' $(($1 >> 24 & 255)))"; }
orq_tag() {  # items as name=value pairs
    local items="$work/items" count=0
    : > "$items"
    for pair in "$@"; do
        local name=${pair%%=*} value=${pair#*=}
        { le32 $((${#value} + 1)); le32 0; printf '%s\0%s\0' "$name" "$value"; } >> "$items"
        count=$((count + 1))
    done
    local size=$(($(stat -c %s "$items") + 32))
    cat "$items"
    printf 'ORQTAGEX'; le32 1000; le32 "$size"; le32 "$count"; le32 0; le32 0; le32 0
}
id3_block() {  # title artist album year comment track genre
    local pad=$work/pad
    field() { printf '%s' "$1" > "$pad"; head -c "$2" /dev/zero >> "$pad"; head -c "$2" "$pad"; }
    printf 'TAG'; field "$1" 30; field "$2" 30; field "$3" 30; field "$4" 4; field "$5" 28
    printf "\\000\\$(printf '%03o' "$6")\\$(printf '%03o' "$7")"
}
t=$seeds/vlx_tag
cp "$c/mono8_c1000" "$work/audio"
{ cat "$work/audio"; orq_tag Artist=X Year=2000; } > "$t/orq_tag"
{ cat "$work/audio"; id3_block Song Band Album 1999 Remark 3 17; } > "$t/id3_tag"
{ cat "$work/audio"; orq_tag Title=Piece Genre=Rock Track=12; id3_block Song Band "" 2001 "" 0 200; } > "$t/stacked"
{ cat "$c/mono24_c3000"; orq_tag Comment=Fine; } > "$c/tagged_c3000"

# Link files naming the image that the link target keeps beside them.
l=$seeds/vlx_link
printf "[Vorlap's Audio Image Link File]\r\nImage File=image.orq\r\nStart Block=1000\r\nFinish Block=5000\r\n" > "$l/range"
printf "[Vorlap's Audio Image Link File]\r\nImage File=image.orq\r\nStart Block=0\r\nFinish Block=-1\r\n" > "$l/whole"
{ printf "Finish Block=0\nStart Block=19999\nImage File=image.orq\n[Vorlap's Audio Image Link File]\n"; orq_tag Title=Part; } > "$l/reordered_tagged"

# vlx_roundtrip inputs: level, format and trailer selectors, then PCM.
p=$seeds/vlx_roundtrip
tail -c +45 "$w/mono8.wav" > "$work/pcm"
{ printf '\000\000\003'; head -c 200 "$work/pcm"; } > "$p/mono8_c1000"
{ printf '\001\005\000'; tail -c +45 "$w/stereo16.wav" | head -c 600; } > "$p/stereo16_c2000"
{ printf '\002\002\005'; tail -c +45 "$w/mono24.wav" | head -c 360; } > "$p/mono24_c3000"
{ printf '\005\001\000'; head -c 400 "$work/text"; } > "$p/text_as_audio_c6000"
# Threads 8, 2 and 3.
{ printf '\000\000\063'; head -c 200 "$work/pcm"; } > "$p/mono8_c1000_j8"
{ printf '\001\005\020'; tail -c +45 "$w/stereo16.wav" | head -c 600; } > "$p/stereo16_c2000_j2"
{ printf '\002\002\045'; tail -c +45 "$w/mono24.wav" | head -c 360; } > "$p/mono24_c3000_j3"

du -sh "$seeds"
