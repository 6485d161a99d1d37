#!/usr/bin/env bash
# Compressed files of every sample format, one frame and several, at every
# level, decoded by GStreamer's auto-plugging into a WAV file: the samples
# must be those of vlx -d. The decoder's threads give the same samples.
# Usage: decode_formats.sh BUILD_DIR
build=$1
. "$(dirname "$0")/gst_common.sh"

# name level threads generator-options
cases=(
    "m8-one 1000 1 --bits 8 --channels 1 --blocks 30000 --rate 8000"
    "s8-one 2000 1 --bits 8 --channels 2 --blocks 30001 --rate 22050"
    "m16-one 3000 1 --bits 16 --channels 1 --blocks 29999"
    "s16-one 4000 1 --bits 16 --channels 2 --blocks 20000"
    "m24-one 5000 1 --bits 24 --channels 1 --blocks 12345 --rate 96000"
    "s24-one 6000 1 --bits 24 --channels 2 --blocks 10000 --rate 48000"
    "s16-tiny 2000 1 --bits 16 --channels 2 --blocks 1"
    "m16-frame 1000 1 --bits 16 --channels 1 --blocks 294912"
    "m8-many 1000 2 --bits 8 --channels 1 --blocks 700001 --rate 11025"
    "s16-many 1000 3 --bits 16 --channels 2 --blocks 600000"
    "s24-many 2000 4 --bits 24 --channels 2 --blocks 620000 --rate 48000"
    "m24-many 1000 0 --bits 24 --channels 1 --blocks 590000"
)
for row in "${cases[@]}"; do
    read -r name level threads options <<<"$row"
    # shellcheck disable=SC2086
    "$gen" "$name.wav" $options
    "$vlx" "$name.wav" "$name.orq" "-c$level" >/dev/null 2>&1 || fail "$name: vlx -c$level"
    "$vlx" "$name.orq" "$name.vlx.wav" -d >/dev/null 2>&1 || fail "$name: vlx -d"
    gst filesrc location="$name.orq" ! decodebin ! audioconvert ! wavenc ! \
        filesink location="$name.gst.wav" || fail "$name: decodebin pipeline"
    same_data "$name.vlx.wav" "$name.gst.wav" "$name (decodebin)"
    gst filesrc location="$name.orq" ! vlxdec threads="$threads" ! wavenc ! \
        filesink location="$name.threads.wav" || fail "$name: vlxdec threads=$threads"
    same_data "$name.vlx.wav" "$name.threads.wav" "$name (threads=$threads)"
    rm -f "$name".*
done
echo "ok: ${#cases[@]} files"
