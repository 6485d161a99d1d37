#!/usr/bin/env bash
# What the compressed format cannot hold is refused before any output is
# written, with its code and reason: WAV files past 2^31 - 1 bytes (sparse
# files, so nothing large is written), a stream without a whole block, a WAV
# without audio.
# Usage: wav_limits.sh VLX_BINARY SAMPLES_DIR
set -euo pipefail
vlx=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

le32() {  # the 4 little-endian bytes of $1, as printf escapes
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}
# A canonical 16-bit stereo header announcing $2 data bytes, in file $1.
header() {
    printf "RIFF$(le32 $(($2 + 36)))WAVEfmt $(le32 16)\\x01\\x00\\x02\\x00$(le32 44100)$(le32 176400)\\x04\\x00\\x10\\x00data$(le32 "$2")" > "$1"
}
sparse() {  # name total-bytes data-size
    header "$1" "$3"
    truncate -s "$2" "$1"
}

expect() {  # label code reason command...
    local label=$1 code=$2 reason=$3 status
    shift 3
    rm -f out.orq
    set +e
    "$@" >/dev/null 2>err.txt
    status=$?
    set -e
    [ "$status" = $((code & 255)) ] || fail "$label: status $status, not $((code & 255))"
    grep -q "^Error: $code: " err.txt || fail "$label: no error line for $code"
    [ "$(tail -1 err.txt)" = "$reason" ] || fail "$label: reason '$(tail -1 err.txt)'"
    [ ! -e out.orq ] || fail "$label: an output was left"
}

too_large() { echo "WAV too large: $1 bytes (the compressed format holds at most 2147483647)"; }

# A 3 GiB file whose audio is short: the rest would be a trailer of 3 GiB.
sparse trailer3g.wav $((3 << 30)) 400000
expect "3 GiB trailer" 1004 "$(too_large $((3 << 30)))" "$vlx" trailer3g.wav out.orq -c2000
# Audio of 0x7FFFFFF0 bytes: with header and trailer past the limit.
sparse audio2g.wav $(((1 << 31) + 28)) $((0x7FFFFFF0))
expect "2 GiB of audio" 1004 "$(too_large $(((1 << 31) + 28)))" "$vlx" audio2g.wav out.orq -c2000
# One byte past the limit, the audio running to the end of the file.
sparse edge.wav $((1 << 31)) $((0xFFFFFFFF))
expect "2^31 bytes" 1004 "$(too_large $((1 << 31)))" "$vlx" edge.wav out.orq -c2000
# The same file as standard input is measured the same way.
expect "2^31 bytes on standard input" 1004 "$(too_large $((1 << 31)))" \
    bash -c '"$1" - out.orq -c2000 < edge.wav' _ "$vlx"

# A stream without a length that ends before one whole block.
header short.wav $((0xFFFFFFFF))
printf '\x01\x02\x03' >> short.wav
expect "stream of 3 audio bytes" 1008 \
    "WAV without audio: the input ends before one whole block" \
    bash -c 'cat short.wav | "$1" - out.orq -c2000' _ "$vlx"
# With a length of 0 on a file there is no audio to store.
header empty.wav 0
expect "no audio" 5000 'WAV without audio: the "data" chunk is empty' "$vlx" empty.wav out.orq -c2000
# A stream with a length that ends early fails once it runs dry.
header early.wav 4000
head -c 1000 /dev/zero >> early.wav
set +e
cat early.wav | "$vlx" - out.orq -c2000 >/dev/null 2>err.txt
status=$?
set -e
[ "$status" = $((1000 & 255)) ] || fail "stream ending early: status $status"
[ "$(tail -1 err.txt)" = 'damaged WAV: the input ends inside the chunk "data"' ] ||
    fail "stream ending early: reason '$(tail -1 err.txt)'"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "WAV limits: all cases passed"
