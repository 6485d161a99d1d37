#!/usr/bin/env bash
# The example programs against the vlx program on generated WAV files: the
# compressor writes the same bytes as vlx -c, the decoder the same WAV file
# as vlx -d and the same samples as that file's data for any range (of a
# file or of a link file), the info tool the WAV file's properties, and the
# tag tool tags that vlx reads past, verifies past and copies on
# conversion; failures give the program's codes and texts. The callback
# examples: decoding from memory frame by frame gives vlx -d's WAV file,
# encoding pushed samples vlx -c's bytes for the canonical WAV file.
# Usage: vlx_examples.sh VLX_BINARY EXAMPLES_DIR WAV_GENERATOR
set -euo pipefail
vlx=$1
examples=$2
gen=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }
size() { stat -c %s "$1"; }
# The value of "KEY: value" in vlx_info's output $1.
info() { sed -n "s/^$2: //p" "$1"; }

# name  level  bits channels blocks rate  generator options
cases=(
    "m8    1000  8  1  20000   22050 --extra-chunks --trailer 3"
    "s16   2000  16 2  300001  44100 --fmt18 --trailer 9"
    "m16   3000  16 1  19999   8000"
    "s24   4000  24 2  20000   48000 --extra-chunks"
    "m24   6000  24 1  12345   44100 --trailer 2"
)

for row in "${cases[@]}"; do
    read -r name level bits channels blocks rate options <<<"$row"
    # shellcheck disable=SC2086
    "$gen" "$name.wav" --bits "$bits" --channels "$channels" --blocks "$blocks" \
        --rate "$rate" $options

    # Compression: the library and the program write the same bytes.
    "$vlx" "$name.wav" "$name.orq" "-c$level" </dev/null || fail "$name: vlx -c$level"
    "$examples/vlx_file" "$name.wav" "$name.lib.orq" "$level" </dev/null 2>/dev/null ||
        fail "$name: vlx_file"
    cmp -s "$name.orq" "$name.lib.orq" || fail "$name: vlx_file wrote other bytes than vlx"

    # Properties, against the WAV file they came from.
    "$vlx" "$name.orq" "$name.back.wav" -d </dev/null || fail "$name: vlx -d"
    "$examples/vlx_info" "$name.orq" >"$name.info" || fail "$name: vlx_info"
    align=$((channels * bits / 8))
    for check in "format version=3960" "level=$level" "sample rate=$rate" \
        "channels=$channels" "bits per sample=$bits" "block align=$align" \
        "total blocks=$blocks" "length ms=$((blocks * 1000 / rate))" "tag bytes=0" "tag=none"; do
        key=${check%%=*}
        [ "$(info "$name.info" "$key")" = "${check#*=}" ] ||
            fail "$name: vlx_info $key is '$(info "$name.info" "$key")', not '${check#*=}'"
    done
    header=$(info "$name.info" "wav header bytes")
    trailer=$(info "$name.info" "wav trailer bytes")
    [ $((header + blocks * align + trailer)) = "$(size "$name.back.wav")" ] ||
        fail "$name: header, audio and trailer do not add up to the WAV file"

    # Decoding into memory: the whole file, and ranges across frame edges.
    "$examples/vlx_decode" "$name.orq" "$name.dec.wav" || fail "$name: vlx_decode"
    cmp -s "$name.back.wav" "$name.dec.wav" || fail "$name: vlx_decode differs from vlx -d"
    for range in "0 1" "1 100" "$((blocks - 5)) 100" "$((blocks / 2)) $((blocks / 3))" \
        "294911 3" "$blocks 10"; do
        read -r first count <<<"$range"
        "$examples/vlx_decode" "$name.orq" "$name.range" "$first" "$count" ||
            fail "$name: vlx_decode $range"
        take=$count
        if [ "$first" -ge "$blocks" ]; then
            take=0
        elif [ $((first + take)) -gt "$blocks" ]; then
            take=$((blocks - first))
        fi
        : >"$name.expected"
        [ "$take" = 0 ] || head -c $((header + (first + take) * align)) "$name.back.wav" |
            tail -c $((take * align)) >"$name.expected"
        cmp -s "$name.expected" "$name.range" || fail "$name: blocks $range differ"
    done

    # Decoding from memory through callbacks, frame by frame.
    "$examples/vlx_memory_decode" "$name.orq" "$name.mem.wav" || fail "$name: vlx_memory_decode"
    cmp -s "$name.back.wav" "$name.mem.wav" || fail "$name: vlx_memory_decode differs from vlx -d"
    "$examples/vlx_memory_decode" "$name.orq" - >"$name.frames" || fail "$name: frame list"
    frames=$(((blocks + 294911) / 294912))
    [ "$(head -n 1 "$name.frames")" = "frames: $frames of 294912 blocks" ] ||
        fail "$name: frame list starts '$(head -n 1 "$name.frames")'"
    [ "$(tail -n 1 "$name.frames")" = \
        "frame $((frames - 1)): blocks $(((frames - 1) * 294912)) ... $((blocks - 1))" ] ||
        fail "$name: last frame '$(tail -n 1 "$name.frames")'"

    # Encoding pushed samples: the bytes of vlx on the canonical WAV file of
    # the same samples, at several thread counts, from a file and a pipe.
    "$gen" "$name.canonical.wav" --bits "$bits" --channels "$channels" --blocks "$blocks" \
        --rate "$rate"
    tail -c +45 "$name.canonical.wav" >"$name.raw"
    for threads in 1 3; do
        "$vlx" "$name.canonical.wav" "$name.canonical.orq" "-c$level" "-j$threads" </dev/null ||
            fail "$name: vlx -c$level -j$threads"
        "$examples/vlx_encode" "$name.raw" "$name.enc.orq" "$rate" "$channels" "$bits" "$level" \
            "$threads" || fail "$name: vlx_encode -j$threads"
        cmp -s "$name.canonical.orq" "$name.enc.orq" ||
            fail "$name: vlx_encode wrote other bytes than vlx -j$threads"
    done
    "$examples/vlx_encode" - "$name.pipe.orq" "$rate" "$channels" "$bits" "$level" \
        <"$name.raw" || fail "$name: vlx_encode from a pipe"
    cmp -s "$name.canonical.orq" "$name.pipe.orq" || fail "$name: vlx_encode from a pipe"
    rm -f "$name.back.wav" "$name.dec.wav" "$name.range" "$name.expected" "$name.mem.wav" \
        "$name.canonical.wav" "$name.raw" "$name.enc.orq" "$name.pipe.orq"
done

# A tag given to the encoder: the file the program writes, tagged by the
# library afterwards.
"$gen" tag.wav --bits 16 --channels 2 --blocks 5000 --rate 44100
tail -c +45 tag.wav >tag.raw
"$vlx" tag.wav tag.orq -c2000 </dev/null || fail "vlx on tag.wav"
"$examples/vlx_tag" tag.orq Artist=Someone Title=Something || fail "vlx_tag tag.orq"
"$examples/vlx_encode" tag.raw tag.enc.orq 44100 2 16 2000 1 Artist=Someone Title=Something ||
    fail "vlx_encode with a tag"
cmp -s tag.orq tag.enc.orq || fail "vlx_encode with a tag differs from a tagged vlx file"
# Samples that stop inside a block, and a format the format has no room for.
head -c 4001 tag.raw >odd.raw
if "$examples/vlx_encode" odd.raw odd.orq 44100 2 16 2000 2>odd.err; then
    fail "vlx_encode took a part of a block"
fi
grep -qx "odd.orq: 1000: I/O read error" odd.err || fail "part of a block: $(cat odd.err)"
[ ! -e odd.orq ] || fail "vlx_encode left a file behind"
if "$examples/vlx_encode" tag.raw six.orq 44100 6 16 2000 2>six.err; then
    fail "vlx_encode took six channels"
fi
grep -qx "six.orq: 1007: input file unsupported channel count" six.err || fail "six channels: $(cat six.err)"
# A damaged file through callbacks fails as by name.
printf 'VLX not really a compressed file' >fake.orq
if "$examples/vlx_memory_decode" fake.orq fake.wav 2>fake.err; then fail "decoded a fake file"; fi
grep -qx "fake.orq: 1002: invalid input file" fake.err || fail "fake file: $(cat fake.err)"

# A link file: a stretch of s16.orq across its first frame edge, with a tag
# of its own. The library sees the stretch as the whole file.
printf "[Vorlap's Audio Image Link File]\r\nImage File=s16.orq\r\nStart Block=290000\r\nFinish Block=300000\r\n" >part.orl
"$examples/vlx_tag" part.orl Title=Part || fail "vlx_tag on a link file"
"$examples/vlx_info" part.orl >part.info || fail "vlx_info on a link file"
for check in "total blocks=10000" "length ms=$((10000 * 1000 / 44100))" "wav header bytes=44" \
    "wav trailer bytes=0" "tag=extensible" "  Title=Part"; do
    key=${check%%=*}
    [ "$(info part.info "$key")" = "${check#*=}" ] || fail "link file: $key is '$(info part.info "$key")'"
done
"$vlx" part.orl part.wav -d </dev/null || fail "vlx -d of the link file"
"$examples/vlx_decode" part.orl part.dec.wav || fail "vlx_decode of the link file"
cmp -s part.wav part.dec.wav || fail "vlx_decode of the link file differs from vlx -d"
"$examples/vlx_decode" part.orl part.raw 4000 5000 || fail "vlx_decode of a range of the link"
"$examples/vlx_decode" s16.orq whole.raw 294000 5000 || fail "vlx_decode of the same blocks"
cmp -s part.raw whole.raw || fail "a range of the link is not the image's blocks"

# A damaged frame: the library reports what the program reports.
cp s16.orq damaged.orq
size=$(size damaged.orq)
printf '\x5a\xa5\x5a\xa5' | dd of=damaged.orq bs=1 seek=$((size / 4)) conv=notrunc status=none
set +e
"$vlx" damaged.orq damaged.wav -d </dev/null 2>vlx.err
"$examples/vlx_decode" damaged.orq damaged.dec.wav 2>lib.err
lib_status=$?
set -e
expected=$(sed -n 's/^Error: //p' vlx.err)
[ "$expected" = "1009: invalid checksum" ] || fail "vlx on a damaged frame: $(cat vlx.err)"
[ "$lib_status" = 1 ] && grep -qxF "damaged.orq: $expected" lib.err ||
    fail "vlx_decode on a damaged frame: $(cat lib.err)"

# Tags: written by the library, read past by the program.
cp s16.orq tagged.orq
untagged=$(size tagged.orq)
"$examples/vlx_tag" tagged.orq Artist=X Year=2000 || fail "vlx_tag"
# 32-byte footer, then 8 + name + terminator + value with terminator a field.
[ $(($(size tagged.orq) - untagged)) = 67 ] || fail "tag of two fields is not 67 bytes"
[ "$(tail -c 32 tagged.orq | head -c 8)" = ORQTAGEX ] || fail "no tag footer at the end"
"$examples/vlx_info" tagged.orq >tagged.info
for check in "tag bytes=67" "tag=extensible" "  Artist=X" "  Year=2000"; do
    key=${check%%=*}
    [ "$(info tagged.info "$key")" = "${check#*=}" ] || fail "tagged: $key"
done
"$vlx" tagged.orq -v </dev/null || fail "vlx does not verify the tagged file"
"$vlx" tagged.orq tagged.wav -d </dev/null || fail "vlx -d of the tagged file"
"$vlx" s16.orq plain.wav -d </dev/null
cmp -s plain.wav tagged.wav || fail "the tag changed the decompressed WAV file"
"$examples/vlx_decode" tagged.orq tagged.dec.wav && cmp -s plain.wav tagged.dec.wav ||
    fail "vlx_decode of the tagged file"
"$vlx" tagged.orq converted.orq -n5000 </dev/null || fail "vlx -n of the tagged file"
cmp -s <(tail -c 67 tagged.orq) <(tail -c 67 converted.orq) || fail "conversion lost the tag"
grep -qx '  Artist: X' <<<"$("$examples/vlx_info" converted.orq)" || fail "converted: no Artist"

# Replacing one field keeps its place; a field set empty is removed.
"$examples/vlx_tag" tagged.orq Artist=Someone Title=T Year= || fail "vlx_tag update"
"$examples/vlx_info" tagged.orq | sed -n 's/^  //p' >fields
printf 'Artist: Someone\nTitle: T\n' | cmp -s - fields || fail "updated fields: $(cat fields)"

# The same fields as an ID3v1 block instead.
"$examples/vlx_tag" --id3 tagged.orq || fail "vlx_tag --id3"
[ $(($(size tagged.orq) - untagged)) = 128 ] || fail "ID3v1 block is not 128 bytes"
[ "$(tail -c 128 tagged.orq | head -c 3)" = TAG ] || fail "no ID3v1 block at the end"
"$examples/vlx_info" tagged.orq >id3.info
[ "$(info id3.info tag)" = ID3v1 ] || fail "ID3v1 not recognised"
[ "$(info id3.info "  Title")" = T ] || fail "ID3v1 title"
"$vlx" tagged.orq -v </dev/null || fail "vlx does not verify past the ID3v1 block"

# Removing every field removes the tag: the file is as compressed. (Read
# from an ID3v1 block, the track and the genre are fields as well.)
"$examples/vlx_tag" tagged.orq Artist= Title= Track= Genre= || fail "vlx_tag removing"
cmp -s s16.orq tagged.orq || fail "removing the fields left bytes behind"

# Failures: the library's code and text are the program's.
printf 'not a wav file at all, just text\n' >text.wav
set +e
"$vlx" text.wav text.orq -c2000 </dev/null 2>vlx.err
"$examples/vlx_file" text.wav text.lib.orq 2000 </dev/null 2>lib.err
lib_status=$?
set -e
[ "$lib_status" = 1 ] || fail "vlx_file on a text file exits $lib_status"
expected=$(sed -n 's/^Error: //p' vlx.err)
[ -n "$expected" ] || fail "vlx gave no error for a text file"
grep -qxF "text.wav: $expected" lib.err || fail "vlx_file: '$(cat lib.err)' against '$expected'"
for bad in 1500 0 7000; do
    if "$examples/vlx_file" m8.wav bad.orq "$bad" 2>bad.err; then fail "level $bad accepted"; fi
    grep -q ": 1012: invalid function parameter" bad.err || fail "level $bad: $(cat bad.err)"
done
if "$examples/vlx_info" text.wav >/dev/null 2>info.err; then fail "vlx_info read a text file"; fi
grep -qx "text.wav: 1002: invalid input file" info.err || fail "vlx_info: $(cat info.err)"
echo "examples agree with vlx"
