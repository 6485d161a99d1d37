#!/usr/bin/env bash
# The example qelp_push against the program, through pipes: the same
# compressed bytes for every input, block size and thread count, each
# decompressing the other's stream, and the same failure on a cut stream.
# Usage: qelp_push.sh QELP_PUSH QELP SAMPLES_DIR
set -uo pipefail
example=$1
qelp=$2
samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

: > "$work/empty"
printf 'abc' > "$work/tiny"
head -c 300000 /dev/urandom > "$work/random"
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do cat "$samples/log.txt"; done > "$work/long"
for input in "$work/empty" "$work/tiny" "$samples/log.txt" "$samples/records.bin" "$work/long" "$work/random"; do
    name=$(basename "$input")
    sets=("" "-b1 -j2")
    [ "$name" = long ] && sets+=("-b1" "-b2 -j3")
    for flags in "${sets[@]}"; do
        case=$name${flags:+ $flags}
        # The program takes -b; the thread count never changes its bytes.
        # shellcheck disable=SC2086
        "$qelp" ${flags%% -j*} < "$input" > "$work/program" || fail "program compress $case"
        # shellcheck disable=SC2086
        cat "$input" | "$example" $flags > "$work/example" || fail "example compress $case"
        cmp -s "$work/program" "$work/example" || fail "$case: the example's stream differs from the program's"
        # shellcheck disable=SC2086
        cat "$work/program" | "$example" -d ${flags##*-b[0-9]} > "$work/back" || fail "example decompress $case"
        cmp -s "$input" "$work/back" || fail "$case: the example does not restore the program's stream"
        "$qelp" -d < "$work/example" > "$work/back2" || fail "program decompress $case"
        cmp -s "$input" "$work/back2" || fail "$case: the program does not restore the example's stream"
    done
done

# A cut stream: both fail with status 1 after the same output and message.
"$qelp" -b1 < "$work/long" > "$work/long.qlp"
size=$(stat -c %s "$work/long.qlp")
head -c $((size * 90 / 100)) "$work/long.qlp" > "$work/cut"
for threads in 1 2; do
    "$qelp" -d < "$work/cut" > "$work/cut.program" 2> "$work/cut.program.err"
    program_status=$?
    "$example" -d "-j$threads" < "$work/cut" > "$work/cut.example" 2> "$work/cut.example.err"
    example_status=$?
    if [ "$program_status" != 1 ] || [ "$example_status" != 1 ] || [ ! -s "$work/cut.example" ] ||
        ! cmp -s "$work/cut.program" "$work/cut.example"; then
        fail "cut stream -j$threads: statuses $program_status/$example_status, outputs differ or are empty"
    fi
    cmp -s "$work/cut.program.err" "$work/cut.example.err" ||
        fail "cut stream -j$threads: the program said '$(cat "$work/cut.program.err")', the example '$(cat "$work/cut.example.err")'"
done

[ "$failures" -eq 0 ] || exit 1
