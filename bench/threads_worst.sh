#!/usr/bin/env bash
# Decompression time per byte and peak memory of qelp at -j1, -j2, -j4 and
# -j0 (every processor) on the streams that are worst for the parallel
# decoder's look-ahead: a million tiny blocks (stored and compressed), one
# stored block holding 2,000 real compressed blocks of 4 MB of zeros each
# (every one of them looks like a block to decode ahead), and random bytes;
# each from a pipe and from a named file (whose blocks can be listed). Each
# output is checked before it is timed; the median of REPEATS runs counts.
# On any stream, N threads should never take much longer than one.
#   bench/threads_worst.sh BUILD_DIR [REPEATS] > bench/threads_worst.md
set -euo pipefail
build=${1:?usage: threads_worst.sh BUILD_DIR [REPEATS]}
repeats=${2:-5}
qelp=$build/qelp
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_stream() { bash "$root/qelp/tests/tools/worst_streams.sh" "$qelp" "$@"; }

# A million stored blocks of one byte; a million compressed blocks of
# eight bytes; one stored block whose 40,000 bytes are 2,000 compressed
# blocks of 4 MB of zeros (only data, but each looks like a block to the
# scanner).
make_stream stored 1000000 > "$work/tiny_stored.qlp"
make_stream stored 1000000 plain > "$work/tiny_stored"
make_stream compressed 1000000 > "$work/tiny_compressed.qlp"
make_stream compressed 1000000 plain > "$work/tiny_compressed"
make_stream embedded > "$work/embedded.qlp"
make_stream embedded plain > "$work/embedded"

# 16 MB of random bytes, compressed.
/usr/bin/python3 -c "import random, sys; random.seed(18); sys.stdout.buffer.write(random.randbytes(16 << 20))" \
    > "$work/random"
"$qelp" -j1 < "$work/random" > "$work/random.qlp"

# Median wall time (s, from the shell's microsecond clock) and the largest
# peak memory (KB) of REPEATS runs.
measure() {  # stream threads pipe|file
    local stream=$1 j=$2 how=$3 times=() peak=0 i line before after
    for i in $(seq "$repeats"); do
        before=$EPOCHREALTIME
        if [ "$how" = pipe ]; then
            line=$(cat "$work/$stream.qlp" | /usr/bin/time -f '%M' "$qelp" -d -j"$j" 2>&1 > /dev/null | tail -1)
        else
            line=$(/usr/bin/time -f '%M' "$qelp" -d -j"$j" < "$work/$stream.qlp" 2>&1 > /dev/null | tail -1)
        fi
        after=$EPOCHREALTIME
        times+=("$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.4f", b - a }')")
        [ "$line" -gt "$peak" ] && peak=$line
    done
    printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((repeats + 1) / 2))p")" "$peak"
}

echo "# qelp -d on the parallel decoder's worst streams"
echo
echo "$(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), median of $repeats runs."
echo
echo "| stream | input | compressed bytes | threads | seconds | ns per byte | against -j1 | peak KB |"
echo "|---|---|---|---|---|---|---|---|"
for stream in tiny_stored tiny_compressed embedded random; do
    size=$(stat -c %s "$work/$stream.qlp")
    for how in pipe file; do
        one=
        for j in 1 2 4 0; do
            "$qelp" -d -j"$j" < "$work/$stream.qlp" | cmp -s - "$work/$stream" ||
                { echo "threads_worst: $stream at -j$j decodes wrongly" >&2; exit 1; }
            read -r seconds peak < <(measure "$stream" "$j" "$how")
            [ -z "$one" ] && one=$seconds
            per_byte=$(awk -v s="$seconds" -v b="$size" 'BEGIN { printf "%.1f", s * 1e9 / b }')
            ratio=$(awk -v s="$seconds" -v o="$one" 'BEGIN { if (o > 0) printf "%.2f", s / o; else print "-" }')
            echo "| $stream | $how | $size | $j | $seconds | $per_byte | $ratio | $peak |"
        done
    done
done
