#!/usr/bin/env bash
# Decompression time per byte and peak memory of qelp at -j1, -j2, -j4 and
# -j0 (every processor) on the streams that are worst for the parallel
# decoder's look-ahead: many tiny blocks (stored and compressed), one stored
# block holding 2,000 real compressed blocks of 4 MB of zeros each (every
# one of them looks like a block to decode ahead), and random bytes. Each
# output is checked before it is timed; the median of REPEATS runs counts.
# On any stream, N threads should never take much longer than one.
#   bench/threads_worst.sh BUILD_DIR [REPEATS] > bench/threads_worst.md
set -euo pipefail
build=${1:?usage: threads_worst.sh BUILD_DIR [REPEATS]}
repeats=${2:-5}
qelp=$build/qelp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

u24() { printf "\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
# Doubles the file `$1` `$2` times over.
double() {
    local i
    for i in $(seq "$2"); do
        cat "$1" "$1" > "$1.next"
        mv "$1.next" "$1"
    done
}

# 100,000 stored blocks of one byte each (11 bytes a block).
printf 'BH\x00\x00\x01\x00\x00x\x00\x00\x0b' > "$work/one"
double "$work/one" 17
{ printf 'QP\x0a\x04\x01\x0b'; head -c $((11 * 100000)) "$work/one"; } > "$work/tiny_stored.qlp"
head -c 100000 /dev/zero | tr '\0' x > "$work/tiny_stored"

# 65,536 compressed blocks of six bytes each.
printf 'qelp!\n' | "$qelp" -j1 | tail -c +7 > "$work/six"
double "$work/six" 16
{ printf 'QP\x0a\x04\x01\x0b'; cat "$work/six"; } > "$work/tiny_compressed.qlp"
"$qelp" -d -j1 < "$work/tiny_compressed.qlp" > "$work/tiny_compressed"

# One stored block whose 40,000 bytes are 2,000 compressed blocks of 4 MB
# of zeros: only data, but each looks like a block to the scanner.
head -c 4128768 /dev/zero | "$qelp" -b41 -j1 | tail -c +7 > "$work/zeros"
for _ in $(seq 2000); do cat "$work/zeros"; done > "$work/embedded"
n=$(stat -c %s "$work/embedded")
{ printf 'QP\x0a\x04\x01\x0b'; printf 'BH'; u24 "$n"; printf '\x00\x00'; cat "$work/embedded"; u24 $((n + 10)); } \
    > "$work/embedded.qlp"

# 16 MB of random bytes, compressed.
/usr/bin/python3 -c "import random, sys; random.seed(18); sys.stdout.buffer.write(random.randbytes(16 << 20))" \
    > "$work/random"
"$qelp" -j1 < "$work/random" > "$work/random.qlp"

# Median wall time (s) and the largest peak memory (KB) of REPEATS runs.
measure() {  # stream threads
    local stream=$1 j=$2 times=() peak=0 i line
    for i in $(seq "$repeats"); do
        line=$(/usr/bin/time -f '%e %M' "$qelp" -d -j"$j" < "$work/$stream.qlp" 2>&1 > /dev/null | tail -1)
        times+=("${line% *}")
        [ "${line#* }" -gt "$peak" ] && peak=${line#* }
    done
    printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((repeats + 1) / 2))p")" "$peak"
}

echo "# qelp -d on the parallel decoder's worst streams"
echo
echo "$(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), median of $repeats runs."
echo
echo "| stream | compressed bytes | threads | seconds | ns per byte | against -j1 | peak KB |"
echo "|---|---|---|---|---|---|---|"
for stream in tiny_stored tiny_compressed embedded random; do
    size=$(stat -c %s "$work/$stream.qlp")
    one=
    for j in 1 2 4 0; do
        "$qelp" -d -j"$j" < "$work/$stream.qlp" | cmp -s - "$work/$stream" ||
            { echo "threads_worst: $stream at -j$j decodes wrongly" >&2; exit 1; }
        read -r seconds peak < <(measure "$stream" "$j")
        [ -z "$one" ] && one=$seconds
        per_byte=$(awk -v s="$seconds" -v b="$size" 'BEGIN { printf "%.1f", s * 1e9 / b }')
        ratio=$(awk -v s="$seconds" -v o="$one" 'BEGIN { if (o > 0) printf "%.2f", s / o; else print "-" }')
        echo "| $stream | $size | $j | $seconds | $per_byte | $ratio | $peak |"
    done
done
