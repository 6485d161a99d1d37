#!/usr/bin/env bash
# vlxmeta through its binary, against sox, NumPy and the vlx program on
# generated WAV files: --info against the WAV file and the compressed
# file's own header bytes, tag edits against the bytes at the end of the
# file (the audio still restoring byte for byte), decoded ranges against
# sox's trim and vlx's link files, and the refusals with their statuses.
# Usage: vlxmeta_test.sh VLXMETA VLX WAV_GENERATOR
set -euo pipefail
meta=$1 vlx=$2 gen=$3
for tool in sox soxi /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "SKIP: no numpy"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
# The value of KEY in the key=value lines of file $1.
key() { sed -n "s/^$2=//p" "$1"; }
# A field of the compressed file's header: offset, then struct format.
header_field() {
    /usr/bin/python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(64)
print(struct.unpack_from(sys.argv[3],d,int(sys.argv[2]))[0])' "$1" "$2" "$3"
}
# The largest absolute sample of a WAV file's audio, measured by NumPy:
# file, bits, offset of the audio, bytes of audio (all to the end if absent).
wav_peak() {
    /usr/bin/python3 -c 'import sys,numpy as np
bits=int(sys.argv[2]); raw=np.fromfile(sys.argv[1],np.uint8,offset=int(sys.argv[3]))
raw=raw[:int(sys.argv[4])] if len(sys.argv)>4 else raw
raw=raw[:len(raw)//(bits//8)*(bits//8)]
if bits==8: s=raw.astype(np.int32)-128
elif bits==16: s=raw.view("<i2").astype(np.int32)
else:
    t=raw.reshape(-1,3).astype(np.int32); s=(t[:,0]|t[:,1]<<8|t[:,2]<<16); s=np.where(s>=1<<23,s-(1<<24),s)
print(int(np.abs(s).max()) if len(s) else 0)' "$@"
}

# ---- --info: one row a format; frames at the frame edge ----------------
# name level bits channels blocks rate generator options
cases=(
    "m8   1000  8 1  20000  22050 --trailer 3"
    "s16  2000 16 2 294913  44100 --extra-chunks"
    "e16  1000 16 2 294912  44100"
    "m16  3000 16 1  19999   8000 --silence"
    "s24  4000 24 2  20000  48000 --trailer 7"
)
for row in "${cases[@]}"; do
    read -r name level bits channels blocks rate options <<<"$row"
    # shellcheck disable=SC2086
    "$gen" "$name.wav" --bits "$bits" --channels "$channels" --blocks "$blocks" --rate "$rate" $options
    "$vlx" "$name.wav" "$name.orq" "-c$level" </dev/null || fail "$name: vlx -c$level"
    "$meta" --info --script "$name.orq" >"$name.keys" || fail "$name: --info --script"
    header=$(key "$name.keys" wav_header_bytes)
    expected=("format=compressed" "version=$(header_field "$name.orq" 4 '<H')" "level=$level"
              "sample_rate=$(soxi -r "$name.wav")" "channels=$(soxi -c "$name.wav")"
              "bits_per_sample=$(soxi -b "$name.wav")" "samples=$(soxi -s "$name.wav")"
              "duration=$((blocks / rate)).$(printf %03d $((blocks * 1000 / rate % 1000)))"
              "frames=$(header_field "$name.orq" 24 '<I')" "frames=$(((blocks + 294911) / 294912))"
              "peak=$(header_field "$name.orq" 32 '<i')" "peak=$(wav_peak "$name.wav" "$bits" "$header" $((blocks * channels * bits / 8)))"
              "tag=none" "tag_bytes=0" "file_bytes=$(stat -c %s "$name.orq")"
              "wav_data_bytes=$((blocks * channels * bits / 8))")
    for check in "${expected[@]}"; do
        [ "$(key "$name.keys" "${check%%=*}")" = "${check#*=}" ] ||
            fail "$name: ${check%%=*} is '$(key "$name.keys" "${check%%=*}")', not '${check#*=}'"
    done
    [ $((header + blocks * channels * bits / 8 + $(key "$name.keys" wav_trailer_bytes))) = \
      "$(stat -c %s "$name.wav")" ] || fail "$name: header, audio and trailer miss the WAV size"
    # The reader's form says the same, with its labels.
    "$meta" --info "$name.orq" >"$name.text" || fail "$name: --info"
    grep -qx "level: *$level ([a-z ]*)" "$name.text" && grep -qx "samples: *$blocks per channel" "$name.text" ||
        fail "$name: --info text: $(cat "$name.text")"
done
"$meta" --info m8.orq s16.orq >two.text || fail "--info of two files"
[ "$(grep -c '^file:' two.text)" = 2 ] || fail "--info of two files: $(cat two.text)"

# ---- tag edits: each row a command and the fields it leaves ------------
cp s24.orq t.orq
# command ... => the --list output (fields joined by '|'), then the tag kind
edits=(
    "--set Artist=Someone --set Title=A_Song ; Artist=Someone|Title=A_Song ; extensible"
    "--set Title=Other --set Year=1999 ; Artist=Someone|Title=Other|Year=1999 ; extensible"
    "--remove Artist ; Title=Other|Year=1999 ; extensible"
    "--remove Missing ; Title=Other|Year=1999 ; extensible"
    "--set Year= ; Title=Other ; extensible"
    "--set Track=12 --set Genre=Rock --id3v1 ; Title=Other|Track=12|Genre=Rock ; id3v1"
    "--set Artist=Back ; Title=Other|Track=12|Genre=Rock|Artist=Back ; extensible"
    "--remove-all ; ; none"
    "--remove-all ; ; none"
)
for row in "${edits[@]}"; do
    IFS=';' read -r command fields kind <<<"$row"
    command=${command% } fields=${fields# } fields=${fields% } kind=${kind# }
    # shellcheck disable=SC2086
    "$meta" $command t.orq || fail "vlxmeta $command"
    [ "$("$meta" --list t.orq | paste -sd'|')" = "$fields" ] ||
        fail "after $command: fields '$("$meta" --list t.orq | paste -sd'|')', not '$fields'"
    "$meta" --info --script t.orq >t.keys
    [ "$(key t.keys tag)" = "$kind" ] || fail "after $command: tag $(key t.keys tag), not $kind"
    # The footer or block sits at the very end of the file.
    case $kind in
    extensible) [ "$(tail -c 32 t.orq | head -c 8)" = ORQTAGEX ] || fail "$command: no footer at the end" ;;
    id3v1) [ "$(tail -c 128 t.orq | head -c 3)" = TAG ] || fail "$command: no ID3v1 block at the end" ;;
    none) cmp -s t.orq s24.orq || fail "$command: the file is not back to its untagged bytes" ;;
    esac
    [ "$(key t.keys tag_bytes)" = $(($(stat -c %s t.orq) - $(stat -c %s s24.orq))) ] ||
        fail "$command: tag_bytes is not what the tag added"
    "$vlx" t.orq t.wav -d </dev/null >/dev/null && cmp -s t.wav s24.wav || fail "$command: audio changed"
done
# The ID3v1 block's bytes: title at 3, track at 126, genre 17 (Rock) at 127.
"$meta" --set Title=Short --set Track=9 --set Genre=rock --id3v1 t.orq
[ "$(tail -c 125 t.orq | head -c 5)" = Short ] || fail "ID3v1 title bytes"
[ "$(tail -c 2 t.orq | od -An -tu1 | tr -s ' ')" = " 9 17" ] || fail "ID3v1 track and genre bytes"

# What ID3v1 would drop or cut refuses the run, and leaves the file as it was.
"$meta" --remove-all t.orq
"$meta" --set Title=Kept t.orq
cp t.orq before.orq
lossy=("--set Conductor=X" "--set Title=0123456789012345678901234567890"
       "--set Year=19999" "--set Track=300" "--set Track=two")
for edit in "${lossy[@]}"; do
    # shellcheck disable=SC2086
    if "$meta" $edit --id3v1 t.orq 2>err; then fail "$edit --id3v1 was not refused"; fi
    grep -q 'would lose' err || fail "$edit --id3v1: $(cat err)"
    cmp -s t.orq before.orq || fail "$edit --id3v1 changed the file though refused"
done
"$meta" --set Conductor=X --id3v1 --force t.orq || fail "--force"
[ "$("$meta" --list t.orq | paste -sd'|')" = "Title=Kept|Track=0|Genre=Undefined" ] ||
    fail "--force: $("$meta" --list t.orq | paste -sd'|')"

# ---- the tag writer's safety rules, through vlxmeta --------------------
# A WAV file whose bytes after the audio end in an ID3v1 block: its
# compressed file ends in the empty 128-byte tag, so that the block is not
# taken for the file's tag. Tags written and removed take that tag's place
# and bring it back, and the WAV file always comes back whole.
"$gen" idt.wav --bits 16 --channels 2 --blocks 3000
printf 'TAG%-30s%-30s%-30s2024%-28s\0\7\21' "Old Title" "Old Artist" "Old Album" "kept" >>idt.wav
"$vlx" idt.wav idt.orq -c2000 </dev/null >/dev/null || fail "vlx on the ID3v1 trailer"
cp idt.orq idt.plain
# command ; fields ; tag kind ; bytes the file differs from its compressed size
guarded=(
    "--info ; ; extensible ; 0"
    "--set Title=New ; Title=New ; extensible ; $((32 + 8 + 6 + 4 - 128))"
    "--remove-all ; ; extensible ; 0"
    "--set Title=New --id3v1 ; Title=New|Track=0|Genre=Undefined ; id3v1 ; 0"
    "--remove-all --id3v1 ; ; extensible ; 0"
)
for row in "${guarded[@]}"; do
    IFS=';' read -r command fields kind grown <<<"$row"
    command=${command% } fields=${fields# } fields=${fields% } kind=${kind# } kind=${kind% } grown=${grown# }
    # shellcheck disable=SC2086
    "$meta" $command idt.orq >/dev/null || fail "ID3v1 trailer: vlxmeta $command"
    [ "$("$meta" --list idt.orq | paste -sd'|')" = "$fields" ] ||
        fail "ID3v1 trailer, $command: fields '$("$meta" --list idt.orq | paste -sd'|')'"
    "$meta" --info --script idt.orq >idt.keys
    [ "$(key idt.keys tag)" = "$kind" ] || fail "ID3v1 trailer, $command: tag $(key idt.keys tag)"
    [ $(($(stat -c %s idt.orq) - $(stat -c %s idt.plain))) = "$grown" ] ||
        fail "ID3v1 trailer, $command: $(stat -c %s idt.orq) bytes"
    [ "$kind" = extensible ] && [ -z "$fields" ] && { cmp -s idt.orq idt.plain || fail "$command: not the untagged bytes"; }
    "$vlx" idt.orq idt.back.wav -d </dev/null >/dev/null && cmp -s idt.back.wav idt.wav ||
        fail "ID3v1 trailer, $command: the WAV file did not come back"
done
# An extensible tag with "TAG" 128 bytes before the new end would be read
# as an ID3v1 block, and what lies in front of it misplaced: it is refused
# with the library's code and the file keeps every byte. The bytes may lie
# in the tag (a value whose byte len-95 is 128 from the end when it is the
# last field) or in front of it (a WAV trailer with "TAG" 80 bytes from its
# end, under the 48 bytes of Title=A).
long_value=abcdeTAG$(printf '%092d' 0)
"$gen" tgf.wav --bits 16 --channels 1 --blocks 2000
{ printf TAG; printf '%077d' 0; } >>tgf.wav
"$vlx" tgf.wav tgf.orq -c1000 </dev/null >/dev/null || fail "vlx on the TAG trailer"
# file ; command
misread=(
    "s24.orq ; --set Comment=$long_value"
    "t.orq ; --set Comment=$long_value"
    "tgf.orq ; --set Title=A"
)
for row in "${misread[@]}"; do
    IFS=';' read -r file command <<<"$row"
    file=${file% } command=${command# }
    cp "$file" before.orq
    set +e
    # shellcheck disable=SC2086
    "$meta" $command "$file" 2>err
    got=$?
    set -e
    [ "$got" = 1 ] && grep -qxF "vlxmeta: $file: error -1: undefined" err ||
        fail "$file, ${command:0:20}: status $got, $(cat err)"
    cmp -s "$file" before.orq || fail "$file, ${command:0:20}: the file changed though refused"
done
"$meta" --set Title=AB tgf.orq || fail "a tag of another length in front of the TAG trailer"
"$vlx" tgf.orq tgf.back.wav -d </dev/null >/dev/null && cmp -s tgf.back.wav tgf.wav ||
    fail "TAG trailer: the WAV file did not come back"

# ---- decoded ranges ----------------------------------------------------
# --blocks FIRST COUNT and --start/--end, raw, against sox's trim of the
# WAV file; a WAV range against vlx decoding a link file of that range.
# range options => first block, block count
ranges=(
    "--blocks 0 1000 => 0 1000"
    "--blocks 294900 13 => 294900 13"
    "--blocks 294000 5000 => 294000 913"
    "--blocks 294913 5 => 294913 0"
    "--start 1 --end 2 => 44100 44100"
    "--start 0:06.5 => 286650 8263"
    "--end 0.000023 => 0 1"
    "--start 2.5 --end 2.5 => 110250 0"
)
for row in "${ranges[@]}"; do
    options=${row%% => *}
    read -r first count <<<"${row#* => }"
    # shellcheck disable=SC2086
    "$meta" --output r.raw --raw $options s16.orq || fail "$options: --raw"
    sox s16.wav -t raw sox.raw trim "${first}s" "${count}s" 2>/dev/null
    cmp -s r.raw sox.raw || fail "$options: other samples than sox trim ${first}s ${count}s"
    # shellcheck disable=SC2086
    "$meta" --output r.wav $options s16.orq || fail "$options: WAV"
    printf '[Vorlap'"'"'s Audio Image Link File]\r\nImage File=s16.orq\r\nStart Block=%d\r\nFinish Block=%d\r\n' \
        "$first" $((first + count)) >r.orl
    if [ "$count" -gt 0 ]; then
        "$vlx" r.orl link.wav -d </dev/null >/dev/null || fail "$options: vlx on the link file"
        cmp -s r.wav link.wav || fail "$options: other WAV than vlx gives for the link file"
    fi
    [ "$(soxi -s r.wav)" = "$count" ] || fail "$options: sox reads $(soxi -s r.wav) samples"
done
# No range: the stored WAV file, byte for byte; also through a pipe.
for name in m8 s24; do
    "$meta" -o whole.wav "$name.orq" && cmp -s whole.wav "$name.wav" || fail "$name: whole WAV"
    "$meta" -o - --raw "$name.orq" | cmp -s - <(sox "$name.wav" -t raw - 2>/dev/null) ||
        fail "$name: raw to standard output"
done
# A link file: its properties are those of its range, its own tag its own.
printf '[Vorlap'"'"'s Audio Image Link File]\r\nImage File=s16.orq\r\nStart Block=1000\r\nFinish Block=5000\r\n' >cd.orl
"$meta" --info --script cd.orl >cd.keys || fail "--info of a link file"
[ "$(key cd.keys format)" = link ] && [ "$(key cd.keys samples)" = 4000 ] || fail "link info: $(cat cd.keys)"
[ "$(key cd.keys peak)" = "$(sox s16.wav -t wav - trim 1000s 4000s 2>/dev/null >cut.wav; wav_peak cut.wav 16 44)" ] ||
    fail "link peak $(key cd.keys peak)"
# Ranges count from the link's first block and stop at its last.
# range options => first block of the image, block count
link_ranges=(
    " => 1000 4000"
    "--blocks 100 50 => 1100 50"
    "--blocks 3990 100 => 4990 10"
    "--start 0.05 => 3205 1795"
    "--start 0:00.01 --end 0.02 => 1441 441"
)
for row in "${link_ranges[@]}"; do
    options=${row%% => *}
    read -r first count <<<"${row#* => }"
    # shellcheck disable=SC2086
    "$meta" -o l.raw --raw $options cd.orl || fail "link file, $options: --raw"
    sox s16.wav -t raw sox.raw trim "${first}s" "${count}s" 2>/dev/null
    cmp -s l.raw sox.raw || fail "link file, $options: other samples than sox trim ${first}s ${count}s"
done
"$meta" -o l.wav cd.orl && "$vlx" cd.orl link.wav -d </dev/null >/dev/null && cmp -s l.wav link.wav ||
    fail "link file: other WAV than vlx -d gives"
"$meta" --set Title=Track_2 cd.orl && [ "$("$meta" --list cd.orl)" = "Title=Track_2" ] || fail "link tag"
cmp -s s16.orq "$work/s16.orq" && [ -z "$("$meta" --list s16.orq)" ] || fail "the link's tag went to the image"

# ---- refusals ----------------------------------------------------------
head -c 30000 s16.orq >cut.orq
printf 'VLX not really' >fake.orq
# arguments => status, then a line standard error must hold
refusals=(
    "--info s16.wav => 1 vlxmeta: s16.wav: error 1002: invalid input file"
    "--info fake.orq => 1 vlxmeta: fake.orq: error 1002: invalid input file"
    "--info missing.orq => 1 vlxmeta: missing.orq: error 1002: invalid input file"
    "-o x.wav --blocks 294914 1 s16.orq => 1 vlxmeta: s16.orq: the range starts at block 294914, past the file's 294913 blocks"
    "-o x.wav --start 3 --end 2 s16.orq => 1 vlxmeta: s16.orq: the end comes before the start"
    "-o s16.orq s16.orq => 1 vlxmeta: s16.orq: s16.orq: the output is the input"
    "--bogus s16.orq => 2 vlxmeta: unknown option --bogus"
    "--info => 2 vlxmeta: no file named"
    "--info --list s16.orq => 2 vlxmeta: --list with another mode"
    "--set Artist s16.orq => 2 vlxmeta: --set Artist: not NAME=VALUE"
    "--raw s16.orq => 2 vlxmeta: --start, --end, --blocks and --raw go with --output"
    "-o x.wav --start 1:75 s16.orq => 2 vlxmeta: --start needs a time: SECONDS[.FRACTION] or [H:]M:S[.FRACTION]"
    "-o x.wav --end 1.2345678 s16.orq => 2 vlxmeta: --end needs a time: SECONDS[.FRACTION] or [H:]M:S[.FRACTION]"
    "-o x.wav --blocks 1 s16.orq => 2 vlxmeta: --blocks needs FIRST COUNT, two block numbers"
    "-o x.wav --blocks 0 10 --start 1 s16.orq => 2 vlxmeta: --blocks with --start or --end"
    "--force --set A=B s16.orq => 2 vlxmeta: --force goes with --id3v1"
)
for row in "${refusals[@]}"; do
    arguments=${row%% => *}
    read -r status line <<<"${row#* => }"
    set +e
    # shellcheck disable=SC2086
    "$meta" $arguments >out 2>err
    got=$?
    set -e
    [ "$got" = "$status" ] || fail "vlxmeta $arguments: status $got, not $status"
    grep -qxF -- "$line" err || fail "vlxmeta $arguments: standard error: $(cat err)"
    [ "$status" = 2 ] && { grep -q '^usage: vlxmeta' err || fail "vlxmeta $arguments: no usage text"; }
    [ -e x.wav ] && fail "vlxmeta $arguments left x.wav"
    [ -z "$(find . -name '*.vlxmeta-*')" ] || fail "vlxmeta $arguments left a temporary file"
done
# A damaged frame: the library's checksum code, and no output left behind.
cp e16.orq bad.orq
printf '\xff\xff\xff\xff' | dd of=bad.orq bs=1 seek=400000 conv=notrunc status=none
set +e
"$meta" -o bad.wav bad.orq 2>err
got=$?
set -e
[ "$got" = 1 ] && grep -qx 'vlxmeta: bad.orq: error 1009: invalid checksum' err ||
    fail "damaged frame: status $got, $(cat err)"
[ ! -e bad.wav ] || fail "damaged frame: bad.wav left"
# Every input the library cannot read gives the code and text vlx gives for
# it, in each mode that needs what is broken (a damaged frame does not
# stop --list). A link file that names a missing image, and one that is
# not a link file, are among them.
printf '[Vorlap'"'"'s Audio Image Link File]\r\nImage File=nothere.orq\r\nStart Block=0\r\nFinish Block=5\r\n' >lost.orl
printf 'not a link file\r\n' >junk.orl
# file => modes that fail
unreadable=(
    "s16.wav => -o --info --list --set"
    "fake.orq => -o --info --list --set"
    "cut.orq => -o --info --list --set"
    "lost.orl => -o --info --list --set"
    "junk.orl => -o --info --list --set"
    "bad.orq => -o --info"
)
for row in "${unreadable[@]}"; do
    name=${row%% => *}
    set +e
    "$vlx" "$name" v.wav -d </dev/null >/dev/null 2>verr
    set -e
    code=$(sed -n 's/^Error: \(-\{0,1\}[0-9][0-9]*: .*\)$/\1/p' verr | head -1)
    [ -n "$code" ] || fail "$name: vlx -d gave no error code: $(cat verr)"
    for mode in ${row#* => }; do
        case $mode in
        -o) arguments=(-o m.wav) ;;
        --set) arguments=(--set Title=X) ;;
        *) arguments=("$mode") ;;
        esac
        set +e
        "$meta" "${arguments[@]}" "$name" >/dev/null 2>merr
        got=$?
        set -e
        [ "$got" = 1 ] && grep -qxF "vlxmeta: $name: error $code" merr ||
            fail "vlxmeta ${arguments[*]} $name: status $got, '$(cat merr)', vlx said '$code'"
    done
    [ ! -e m.wav ] || fail "$name: m.wav left"
done
# A terminating signal in the middle of the output (strace sends it at the
# third write) removes the temporary file and leaves the old output.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    for signal in SIGTERM SIGINT SIGHUP; do
        echo old >kept.wav
        set +e
        strace -f -o /dev/null -e trace=write -e inject=write:signal=$signal:when=3 "$meta" -o kept.wav s16.orq
        got=$?
        set -e
        [ "$got" -gt 128 ] || fail "$signal: status $got, not a death by the signal"
        [ "$(cat kept.wav)" = old ] || fail "$signal: the old output was replaced"
        [ -z "$(find . -name '*.vlxmeta-*')" ] || fail "$signal: the temporary file was left"
    done
fi
"$meta" --help | grep -q '^usage: vlxmeta' || fail "--help"
"$meta" --version | grep -q '^vlxmeta 3\.96 ' || fail "--version"
echo "vlxmeta ok"
