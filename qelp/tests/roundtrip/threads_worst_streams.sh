#!/usr/bin/env bash
# The streams that are worst for the parallel decoder decode at every
# thread count to the same bytes, messages and status as at -j1, from a
# pipe and from a named file: a million stored blocks of one byte, a
# hundred thousand compressed blocks of eight bytes (each once made the
# look-ahead scan all it had found from the start, and took a thread
# hand-over), and one stored block whose 40,000 bytes are 2,000 compressed
# blocks of 4 MB of zeros, each of which looks like a block to decode
# ahead. A generous timeout guards against a look-ahead that never ends;
# how long each takes against -j1 is measured by bench/threads_worst.sh.
# The last must not cost much more memory at -j64 than at -j1: decoding
# ahead is bounded by the input it spans, not by the blocks it announces.
# Usage: threads_worst_streams.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
make_stream() { bash "$(dirname "$0")/../tools/worst_streams.sh" "$qelp" "$@"; }

make_stream stored 1000000 > "$work/stored.qlp"
make_stream stored 1000000 plain > "$work/stored"
make_stream compressed 100000 > "$work/compressed.qlp"
make_stream compressed 100000 plain > "$work/compressed"
make_stream embedded > "$work/embedded.qlp"
make_stream embedded plain > "$work/embedded"
# With messages, one line a block.
make_stream stored 100000 > "$work/stored_v1.qlp"
make_stream stored 100000 plain > "$work/stored_v1"
[ "$(stat -c %s "$work/embedded.qlp")" = 40016 ] || fail "the embedded stream is not 40,016 bytes"

# Runs qelp -d ARGS at -jJ from a pipe (whose blocks can only be guessed)
# or a named file (whose blocks can be listed); output to OUT,
# messages to ERR; prints the status.
run() {  # how j out err args...
    local how=$1 j=$2 out=$3 err=$4
    shift 4
    local status
    if [ "$how" = pipe ]; then
        cat "$1" | timeout 300 "$qelp" -d -j"$j" "${@:2}" > "$out" 2> "$err"
        status=${PIPESTATUS[1]}
    else
        # One name for every count: the first message line shows it.
        rm -f "$work/named"
        timeout 300 "$qelp" -d -j"$j" "${@:2}" "$1" "$work/named" 2> "$err"
        status=$?
    fi
    [ "$how" = pipe ] || mv "$work/named" "$out" 2> /dev/null
    echo "$status"
}

for row in "stored|" "compressed|" "embedded|" "stored_v1|-v1"; do
    IFS='|' read -r name options <<< "$row"
    for how in pipe file; do
        label="$name $options from a $how"
        # shellcheck disable=SC2086
        want=$(run "$how" 1 "$work/out.1" "$work/err.1" "$work/$name.qlp" $options)
        [ "$want" = 0 ] || fail "$label: -j1 status $want: $(head -c 200 "$work/err.1")"
        cmp -s "$work/out.1" "$work/$name" || fail "$label: -j1 does not give the input back"
        for j in 2 4 0; do
            # shellcheck disable=SC2086
            status=$(run "$how" "$j" "$work/out.$j" "$work/err.$j" "$work/$name.qlp" $options)
            [ "$status" = 124 ] && fail "$label: -j$j still running after 300 s"
            [ "$status" = "$want" ] || fail "$label: -j$j status $status, -j1 $want"
            cmp -s "$work/err.1" "$work/err.$j" || fail "$label: -j$j messages differ"
            cmp -s "$work/out.1" "$work/out.$j" || fail "$label: -j$j output differs"
        done
    done
done

# Peak memory of the embedded stream: one thread needs about 3 MB; the
# guesses used to take 1.4 GB at -j64. The bound leaves room for the
# workers' own records and a block of 4 MB decoded ahead several times
# over. A sanitizer's memory is its own.
if grep -q -a -e __asan_init -e __tsan_init "$qelp"; then
    echo "memory check skipped: an instrumented build"
elif [ ! -x /usr/bin/time ]; then
    echo "memory check skipped: no /usr/bin/time"
else
    # From a pipe: a file's blocks are listed, and nothing is guessed.
    peak() { cat "$work/embedded.qlp" | /usr/bin/time -f %M "$qelp" -d -j"$1" 2>&1 > /dev/null | tail -1; }
    one=$(peak 1)
    for j in 64 256; do
        many=$(peak "$j")
        [ "$many" -le $((one + 98304)) ] || fail "embedded stream at -j$j: peak $many KB, -j1 $one KB"
        echo "embedded stream: peak $many KB at -j$j, $one KB at -j1"
    done
    # From a named file the one real block is listed and nothing is
    # decoded ahead: beyond the workers' own records, no more than -j1.
    many=$(/usr/bin/time -f %M "$qelp" -d -j64 "$work/embedded.qlp" - 2>&1 > /dev/null | tail -1)
    [ "$many" -le $((one + 12288)) ] || fail "embedded file at -j64: peak $many KB, -j1 $one KB"
    echo "embedded file: peak $many KB at -j64"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "worst streams: all checks passed"
