#!/usr/bin/env bash
# The vlx program over generated WAV files: every sample format with odd
# chunks and trailing bytes, lengths around one frame, standard input and
# output through "-" and pipes, and a full disk.
# Usage: container_roundtrip.sh VLX_BINARY SAMPLES_DIR
set -euo pipefail
vlx=$1
gen=$(dirname "$vlx")/vlx_demo_wav
[ -x "$gen" ] || { echo "missing $gen"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }

# Reads the 16-bit field at byte offset $2 of file $1.
field16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
field32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

roundtrip() {  # name level generator-options...
    local name=$1 level=$2
    shift 2
    "$gen" "$name.wav" "$@"
    "$vlx" "$name.wav" "$name.orq" "-c$level" || fail "$name: compress"
    "$vlx" "$name.orq" -v || fail "$name: verify"
    "$vlx" "$name.orq" "$name.back.wav" -d || fail "$name: decompress"
    cmp -s "$name.wav" "$name.back.wav" || fail "$name: restored file differs"
    [ "$(field16 "$name.orq" 6)" = "$level" ] || fail "$name: level field"
    rm -f "$name.back.wav"
}

# Sample formats, chunk layouts and all six levels.
roundtrip m8 1000 --bits 8 --channels 1 --blocks 20000 --extra-chunks --trailer 3
roundtrip s8 2000 --bits 8 --channels 2 --blocks 20001 --fmt18
roundtrip m16 3000 --bits 16 --channels 1 --blocks 19999 --trailer 1
roundtrip s16 4000 --bits 16 --channels 2 --blocks 20000 --extra-chunks --fmt18 --trailer 9
roundtrip m24 5000 --bits 24 --channels 1 --blocks 12345 --extra-chunks
roundtrip s24 6000 --bits 24 --channels 2 --blocks 20000 --trailer 2
roundtrip twin 2000 --bits 16 --channels 2 --blocks 20000 --mono-twin
roundtrip silent 2000 --bits 16 --channels 2 --blocks 20000 --silence
roundtrip stream 2000 --bits 16 --channels 2 --blocks 5000 --stream-size --trailer 4

# Around one frame of 294,912 blocks.
roundtrip oneframe 1000 --bits 16 --channels 2 --blocks 294912
[ "$(field32 oneframe.orq 24)" = 1 ] || fail "oneframe: total frames"
[ "$(field32 oneframe.orq 28)" = 294912 ] || fail "oneframe: final frame blocks"
roundtrip twoframes 1000 --bits 8 --channels 1 --blocks 294913 --trailer 5
[ "$(field32 twoframes.orq 24)" = 2 ] || fail "twoframes: total frames"
[ "$(field32 twoframes.orq 28)" = 1 ] || fail "twoframes: final frame blocks"

# A WAV read from a pipe is stored without its header (flag 32); decoding
# synthesises the canonical header, so a canonical input comes back whole.
"$gen" pipe.wav --bits 16 --channels 2 --blocks 30000
cat pipe.wav | "$vlx" - pipe.orq -c2000 || fail "pipe: compress from standard input"
[ $(( $(field16 pipe.orq 8) & 32 )) = 32 ] || fail "pipe: flag 32 missing"
[ "$(field32 pipe.orq 16)" = 0 ] || fail "pipe: stored header length"
"$vlx" pipe.orq - -d | cat > pipe.back.wav || fail "pipe: decompress to standard output"
cmp -s pipe.wav pipe.back.wav || fail "pipe: restored file differs"
"$vlx" - stdin.back.wav -d < pipe.orq || fail "pipe: decompress from standard input"
cmp -s pipe.wav stdin.back.wav || fail "pipe: restored from standard input differs"

# A compressed file for standard output is finished aside and then copied:
# the same bytes as when written to a name.
"$vlx" pipe.wav by_name.orq -c2000 || fail "compress by name"
"$vlx" pipe.wav - -c2000 | cat > to_stdout.orq || fail "compress to standard output"
cmp -s by_name.orq to_stdout.orq || fail "compress to standard output: bytes differ"

# A full disk is a write error, for both directions.
for args in "pipe.wav /dev/full -c2000" "pipe.orq /dev/full -d"; do
    set +e
    # shellcheck disable=SC2086
    "$vlx" $args 2> err.txt
    status=$?
    set -e
    [ "$status" = $(( 1001 & 255 )) ] || fail "$args: status $status"
    grep -q "Error: 1001: I/O write error" err.txt || fail "$args: message"
done

echo "all vlx round trips passed"
