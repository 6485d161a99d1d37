#!/usr/bin/env bash
# Proves that other programs read what vlx restores as the same audio as the
# original: every accepted WAV fixture goes through vlx (from a file at two
# levels, and from a pipe), and sox and ffmpeg must decode the same samples
# from the restored file as from the original. Not part of make test: it
# needs sox and ffmpeg, and installs them (as root) when they are missing.
# Usage: scripts/check_wav_peers.sh [BUILD_DIR]   (default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
vlx=$build/vlx
fixtures=$root/vlx/tests/fixtures/wav
[ -x "$vlx" ] || { echo "no vlx in $build (run make first)"; exit 1; }

missing=()
command -v sox >/dev/null || missing+=(sox)
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" = 0 ] || { echo "needs ${missing[*]} (install them as root)"; exit 1; }
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checked=0

# The samples as each program decodes them: sox to raw samples of the
# file's own encoding, ffmpeg decoded to 32-bit samples (lossless for 8 to
# 24 bits).
sox_samples() { sox -V1 "$1" -t raw - 2>/dev/null | md5sum | cut -d' ' -f1; }
ffmpeg_samples() {
    ffmpeg -nostdin -v error -i "$1" -map 0:a -f s32le - 2>/dev/null | md5sum | cut -d' ' -f1
}

same_audio() {  # label original restored
    local tool
    for tool in sox_samples ffmpeg_samples; do
        if [ "$($tool "$2")" != "$($tool "$3")" ]; then
            echo "FAIL: $1: ${tool%_samples} reads other samples"
            failures=$((failures + 1))
        fi
        checked=$((checked + 1))
    done
}

for f in "$fixtures"/*.wav; do
    name=${f##*/}
    "$vlx" "$f" "$work/x.orq" -c1000 >/dev/null 2>&1 || continue  # refused: the tests check why
    for level in 1000 4000; do
        "$vlx" "$f" "$work/x.orq" "-c$level" >/dev/null 2>&1
        "$vlx" "$work/x.orq" "$work/back.wav" -d >/dev/null 2>&1
        same_audio "$name -c$level" "$f" "$work/back.wav"
    done
    cat "$f" | "$vlx" - "$work/p.orq" -c2000 >/dev/null 2>&1
    "$vlx" "$work/p.orq" - -d 2>/dev/null | cat > "$work/pipe.wav"
    same_audio "$name through a pipe" "$f" "$work/pipe.wav"
done
# The stream cut inside a block, which vlx takes only from a pipe.
cut=$fixtures/sox_pipe_s24_stereo_44k_cut.wav
cat "$cut" | "$vlx" - "$work/p.orq" -c2000 >/dev/null 2>&1
"$vlx" "$work/p.orq" - -d 2>/dev/null | cat > "$work/pipe.wav"
same_audio "${cut##*/} through a pipe" "$cut" "$work/pipe.wav"

echo "$checked comparisons, $failures failures"
[ "$failures" = 0 ]
