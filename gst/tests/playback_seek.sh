#!/usr/bin/env bash
# Playback to the end through playbin, and seeks through the auto-plugged
# decoder, in time and in samples, forwards, backwards, to frame
# boundaries, to the last block and past the end, each checked against the
# library's decode of the same blocks, and the position at the end in
# samples and in bytes (gstvlx_check seek); the same in a stream that the
# decoder was pushed and gathered.
# Usage: playback_seek.sh BUILD_DIR
build=$1
. "$(dirname "$0")/gst_common.sh"

# One frame is 294912 blocks: the positions cross and straddle frames.
# name level generator-options
files=(
    "s16 2000 --bits 16 --channels 2 --blocks 700000"
    "m8 1000 --bits 8 --channels 1 --blocks 600001 --rate 22050"
    "s24 3000 --bits 24 --channels 2 --blocks 300000 --rate 48000"
    "short 1000 --bits 16 --channels 1 --blocks 1000"
)
positions_s16="0 150000 t150000 699999 t699999 294912 t294911 294911 1 t0 589824 end end+5 t12345 tend 350000"
positions_m8="600000 0 300000 t300000 589823 t589824 end+100000 2"
positions_s24="t299999 299998 0 t147456 end 100"
positions_short="999 0 t500 end 998 tend"

for row in "${files[@]}"; do
    read -r name level options <<<"$row"
    # shellcheck disable=SC2086
    "$gen" "$name.wav" $options
    "$vlx" "$name.wav" "$name.orq" "-c$level" >/dev/null 2>&1 || fail "$name: vlx -c$level"

    out=$(timeout 120 gst-launch-1.0 playbin uri="file://$work/$name.orq" \
          audio-sink="fakesink sync=false" video-sink=fakesink 2>&1) ||
        { echo "$out"; fail "$name: playbin did not play to the end"; }
    grep -q "Got EOS from element" <<<"$out" || { echo "$out"; fail "$name: playbin: no EOS"; }

    positions_var=positions_$name
    # shellcheck disable=SC2086
    timeout 300 "$check" seek "$name.orq" ${!positions_var} || fail "$name: seeks"
done
# The same seeks in a stream that was pushed and gathered.
# shellcheck disable=SC2086
timeout 300 "$check" seek --pushed s16.orq $positions_s16 || fail "s16, pushed: seeks"
echo "ok: ${#files[@]} files"
