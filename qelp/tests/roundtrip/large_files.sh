#!/usr/bin/env bash
# Files past 4 GiB open, read and get replaced in every build, the 32-bit one
# included. Sparse files keep it small: a short valid stream followed by a
# hole stops decoding at the first byte of the hole, and a compression that
# starts on such a file with bytes that do not compress ends at its first
# write into /dev/full.
# Usage: large_files.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

not_a_stream="probably not an qelp file; could be qelp version prior to 1.10"
head -c 50000 "$samples/log.txt" > "$work/plain"
"$qelp" -b1 "$work/plain" "$work/packed"
head -c 300000 /dev/urandom > "$work/noise"
# Just past 4 GiB, and past 2^32 + 2^31, where a 32-bit size turns negative.
for size in 4294967396 6442450950; do
    cp "$work/packed" "$work/big"
    if ! truncate -s "$size" "$work/big"; then
        echo "skipped: no file of $size bytes here"
        continue
    fi
    "$qelp" -d "$work/big" > "$work/restored" 2> "$work/err"
    status=$?
    [ "$status" = 1 ] && [ "$(cat "$work/err")" = "$not_a_stream" ] ||
        fail "$size bytes, decompress: status $status, $(head -c 200 "$work/err")"
    cmp -s "$work/restored" "$work/plain" || fail "$size bytes, decompress: the stream's bytes are not all written"

    "$qelp" -d "$work/big" "$work/named" 2> "$work/err"
    status=$?
    [ "$status" = 1 ] && [ "$(cat "$work/err")" = "$not_a_stream" ] ||
        fail "$size bytes, decompress to a file: status $status, $(head -c 200 "$work/err")"
    [ ! -e "$work/named" ] || fail "$size bytes, decompress to a file: a partial file was left"

    cp "$work/noise" "$work/big noise"
    truncate -s "$size" "$work/big noise"
    "$qelp" "$work/big noise" /dev/full 2> "$work/err"
    status=$?
    [ "$status" = 1 ] && [ "$(cat "$work/err")" = "Error writing output" ] ||
        fail "$size bytes, compress: status $status, $(head -c 200 "$work/err")"

    # The large file as the output to replace.
    "$qelp" -d "$work/packed" "$work/big" || fail "$size bytes, replaced as output: status $?"
    cmp -s "$work/big" "$work/plain" || fail "$size bytes, replaced as output: wrong bytes"
done
rm -f "$work/big" "$work/big noise"

if [ "$failures" -ne 0 ]; then
    echo "$failures large-file cases failed"
    exit 1
fi
echo "files past 4 GiB are read and replaced"
