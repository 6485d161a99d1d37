#!/usr/bin/env bash
# Under a limit on the address space, every thread count ends like one
# thread: the same status, the same messages and the same bytes, whether
# the limit leaves room for all the workers, for some of them or for none.
# Memory that the read-ahead or a worker cannot have must never read as the
# end of the input (an empty or short output with status 0) nor abort a run
# that one thread completes; where one thread fails too, every count fails
# with its message. A named output that existed is replaced only by the
# whole result.
# Usage: threads_short_memory.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A sanitizer reserves far more address space than any limit here allows,
# and a build that cannot start under a limit has nothing to show.
if grep -q -a -e __asan_init -e __tsan_init "$qelp"; then
    echo "skipped: an instrumented build cannot run under an address-space limit"
    exit 0
fi
if ! (ulimit -v 60000 && "$qelp" < /dev/null > /dev/null 2>&1); then
    echo "skipped: the program cannot start under an address-space limit"
    exit 0
fi

# Text several times over, cut to the sizes below; -b1 makes 131072-byte
# blocks of it.
for _ in $(seq 40); do cat "$samples/log.txt" "$samples/records.bin"; done > "$work/text"
for size in 20000 300000 4128768; do
    head -c "$size" "$work/text" > "$work/in.$size"
    "$qelp" -b1 -j1 < "$work/in.$size" > "$work/in.$size.qlp"
done
"$qelp" -b41 -j1 < "$work/in.4128768" > "$work/in.4128768.b41.qlp"

# Runs qelp under `limit` KiB of address space on the file `in`, output to
# the named file `out` (made to exist beforehand), messages to `err` (the
# shell's own note of an abort stays out of it).
limited() {  # limit in out err args...
    local limit=$1 in=$2 out=$3 err=$4
    shift 4
    echo "the file that was there" > "$out"
    (ulimit -v "$limit" && exec "$qelp" "$@" "$in" "$out" 2> "$err") 2> /dev/null
}

# mode|options|input|limit KiB|thread counts. The first rows are the ones
# that ended empty with status 0 (decompression at -j48, -j64 and -j1024
# under 400 MB); the next aborted with "Error #6503" where one thread
# succeeds; the last leave no room even for one thread.
table=(
    "d||in.20000.qlp|400000|48 64 1024"
    "d||in.300000.qlp|200000|16 64"
    "d||in.300000.qlp|100000|2 16 64"
    "c|-b1|in.300000|200000|64"
    "c|-b1|in.300000|100000|16 64"
    "c|-b41|in.4128768|16000|2 8"
    "d||in.4128768.b41.qlp|16000|2 8"
)
checked_success=no
for row in "${table[@]}"; do
    IFS='|' read -r mode options input limit counts <<< "$row"
    flags=$options
    [ "$mode" = d ] && flags="-d $options"
    # shellcheck disable=SC2086
    limited "$limit" "$work/$input" "$work/out.1" "$work/err.1" -j1 $flags
    want=$?
    [ "$want" = 0 ] && checked_success=yes
    for j in $counts; do
        label="$mode $options $input under $limit KiB at -j$j"
        # shellcheck disable=SC2086
        limited "$limit" "$work/$input" "$work/out.$j" "$work/err.$j" -j"$j" $flags
        status=$?
        [ "$status" = "$want" ] || fail "$label: status $status, -j1 $want: $(head -c 200 "$work/err.$j")"
        cmp -s "$work/err.1" "$work/err.$j" || fail "$label: messages differ: $(diff "$work/err.1" "$work/err.$j" | head -c 300)"
        cmp -s "$work/out.1" "$work/out.$j" ||
            fail "$label: output $(stat -c %s "$work/out.$j") bytes, -j1 $(stat -c %s "$work/out.1")"
    done
    if [ "$want" = 0 ]; then
        original=$work/${input%.qlp}
        [ "$mode" = d ] || original=$work/$input.qlp
        [ "$mode" = c ] && [ "$options" = -b41 ] && original=$work/in.4128768.b41.qlp
        cmp -s "$work/out.1" "$original" || fail "$mode $options $input under $limit KiB: -j1 wrote the wrong bytes"
    fi
done
[ "$checked_success" = yes ] || fail "no limit left one thread room to succeed: the table shows nothing"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "short memory: all checks passed"
