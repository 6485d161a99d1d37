#!/usr/bin/env bash
# WAV files as sox, ffmpeg and sndfile-convert write them (tests/fixtures/wav,
# made by scripts/make_wav_fixtures.sh), through the real program: each comes
# back byte for byte from a file at two levels, gives back its samples and
# the bytes after them when fed through a pipe, or is refused with its code
# and the line that says why, leaving no output behind.
# Usage: wav_fixtures.sh VLX_BINARY SAMPLES_DIR
set -euo pipefail
vlx=$1
fixtures=$(cd "$(dirname "$0")/../fixtures/wav" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
field16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
field32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
size() { stat -c %s "$1"; }

# fixture | where its audio starts | audio bytes the pipe must give back.
# Pipe-streamed files come back from a file whole as well: a
# size of 2^31 or more, or sox's placeholder, means the rest of the file.
accepted=(
    "sox_u8_mono_8k.wav 44 3200"
    "sox_s24_stereo_44k.wav 80 7938"
    "sox_s16_stereo_48k_noise.wav 44 3840"
    "ffmpeg_s16_stereo_48k.wav 78 5760"
    "ffmpeg_s24_mono_96k.wav 102 5760"
    "ffmpeg_u8_stereo_44k.wav 78 1764"
    "sndfile_s16_mono_44k.wav 44 4410"
    "sndfile_s24_stereo_96k.wav 44 5760"
    "ffmpeg_pipe_s16_stereo_44k.wav 78 5292"
    "ffmpeg_pipe_s24_mono_96k.wav 102 5760"
    "sox_pipe_s24_stereo_44k.wav 80 7938"
    "sox_pipe_u8_mono_8k.wav 44 3200"
    "sox_pipe_s16_stereo_48k_trim.wav 44 1920"
    "sox_s24_stereo_44k_id3v1.wav 80 7938"
)

# Through files at a fast and a strong level: the same bytes come back.
file_roundtrip() {  # fixture
    local f=$fixtures/$1 level
    for level in 1000 4000; do
        rm -f x.orq back.wav
        if ! "$vlx" "$f" x.orq "-c$level" >/dev/null 2>err.txt; then
            fail "$1 -c$level: compress: $(tr '\n' ' ' < err.txt)"
            continue
        fi
        "$vlx" x.orq -v >/dev/null 2>&1 || { fail "$1 -c$level: verify"; continue; }
        "$vlx" x.orq back.wav -d >/dev/null 2>&1 || fail "$1 -c$level: decompress"
        cmp -s "$f" back.wav || fail "$1 -c$level: restored file differs"
    done
}

# Through a pipe in both directions: no header is stored, so the restored
# file has the canonical 44-byte header; after it come the audio and every
# byte that followed it on the pipe.
pipe_roundtrip() {  # fixture audio-offset audio-bytes
    local f=$fixtures/$1 offset=$2 audio=$3
    rm -f p.orq back.wav
    if ! cat "$f" | "$vlx" - p.orq -c2000 >/dev/null 2>err.txt; then
        fail "$1: compress from a pipe: $(tr '\n' ' ' < err.txt)"
        return
    fi
    [ $(( $(field16 p.orq 8) & 32 )) = 32 ] || fail "$1: no header flag on a pipe"
    "$vlx" p.orq - -d 2>/dev/null | cat > back.wav || fail "$1: decompress to a pipe"
    local expected=$(( $(size "$f") - offset + 44 ))
    if ! cmp -s <(tail -c +$((offset + 1)) "$f") <(tail -c +45 back.wav) || [ "$(size back.wav)" != "$expected" ]; then
        fail "$1: pipe restores other bytes"
        return
    fi
    [ "$(field32 back.wav 40)" = "$audio" ] || fail "$1: restored audio bytes $(field32 back.wav 40), not $audio"
    [ "$(field32 back.wav 4)" = $(( expected - 8 )) ] || fail "$1: restored RIFF size"
    [ "$(field16 back.wav 20)" = 1 ] || fail "$1: restored format tag"
}

for row in "${accepted[@]}"; do
    # shellcheck disable=SC2086
    set -- $row
    file_roundtrip "$1"
    pipe_roundtrip "$1" "$2" "$3"
done

# A stream cut inside a block: every whole block is audio and the 3 bytes
# of the cut one come back after it. As a file the same bytes are audio that
# is not a whole number of blocks, which the file's rule refuses.
pipe_roundtrip sox_pipe_s24_stereo_44k_cut.wav 80 3000

# fixture | through a pipe too | code | the reason line
refused=(
    "sox_f32_stereo.wav|1002|unsupported WAV: 32-bit float samples"
    "ffmpeg_f32_mono.wav|1002|unsupported WAV: 32-bit float samples"
    "sndfile_f32_mono.wav|1002|unsupported WAV: 32-bit float samples"
    "ffmpeg_s16_6ch.wav|1007|unsupported WAV: 6 channels (mono and stereo only)"
    "sox_s32_mono.wav|1005|unsupported WAV: 32 bits per sample"
    "sndfile_s32_mono.wav|1005|unsupported WAV: 32 bits per sample"
    "sox_s16_mono.aiff|1002|not a WAV file (no RIFF/WAVE header)"
    "sox_pipe_s24_stereo_44k_cut.wav|1002|damaged WAV: 3003 bytes of audio are not a whole number of 6-byte blocks|file"
)

# Refused: the status is the code's low byte, the designed error line comes
# first and the reason after it; a new output is not created and an
# existing one keeps its bytes.
expect_refusal() {  # label code reason command...
    local label=$1 code=$2 reason=$3 status
    shift 3
    set +e
    "$@" >/dev/null 2>err.txt
    status=$?
    set -e
    [ "$status" = $((code & 255)) ] || fail "$label: status $status, not $((code & 255))"
    grep -q "^Error: $code: " err.txt || fail "$label: no error line for $code"
    [ "$(grep -A2 "^Error: $code: " err.txt | tail -1)" = "$reason" ] ||
        fail "$label: reason line '$(tail -1 err.txt)'"
}

for row in "${refused[@]}"; do
    IFS='|' read -r name code reason only <<< "$row"
    f=$fixtures/$name
    rm -f new.orq
    expect_refusal "$name" "$code" "$reason" "$vlx" "$f" new.orq -c2000
    [ ! -e new.orq ] || fail "$name: a refused file left an output"
    printf 'keep me' > old.orq
    expect_refusal "$name (existing output)" "$code" "$reason" "$vlx" "$f" old.orq -c2000
    [ "$(cat old.orq)" = "keep me" ] || fail "$name: the existing output was changed"
    if [ "$only" != file ]; then
        rm -f new.orq
        expect_refusal "$name (pipe)" "$code" "$reason" bash -c 'cat "$1" | "$2" - new.orq -c2000' _ "$f" "$vlx"
        [ ! -e new.orq ] || fail "$name: a refused pipe left an output"
    fi
done

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "WAV fixtures: all cases passed"
