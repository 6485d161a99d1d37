#!/usr/bin/env bash
# The example qelp_file against the program: the same compressed bytes for
# every input, and each decompresses the other's stream to the original.
# Usage: qelp_file.sh QELP_FILE QELP SAMPLES_DIR
set -uo pipefail
example=$1
qelp=$2
samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Inputs of every kind a block meets: empty, shorter than a compressed
# block, text, binary records, more than one default block, incompressible.
: > "$work/empty"
printf 'abc' > "$work/tiny"
head -c 2000000 /dev/urandom > "$work/random"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do cat "$samples/log.txt"; done > "$work/long"
for input in "$work/empty" "$work/tiny" "$samples/log.txt" "$samples/records.bin" "$work/long" "$work/random"; do
    name=$(basename "$input")
    "$qelp" "$input" "$work/$name.program" </dev/null || { echo "FAIL program compress $name"; failures=$((failures + 1)); }
    "$example" "$input" "$work/$name.example" </dev/null || { echo "FAIL example compress $name"; failures=$((failures + 1)); }
    if ! cmp -s "$work/$name.program" "$work/$name.example"; then
        echo "FAIL $name: the example's stream differs from the program's"
        failures=$((failures + 1))
    fi
    "$example" "$work/$name.program" "$work/$name.back" -d </dev/null
    if ! cmp -s "$input" "$work/$name.back"; then
        echo "FAIL $name: the example does not restore the program's stream"
        failures=$((failures + 1))
    fi
    "$qelp" -d "$work/$name.example" "$work/$name.back2" </dev/null
    if ! cmp -s "$input" "$work/$name.back2"; then
        echo "FAIL $name: the program does not restore the example's stream"
        failures=$((failures + 1))
    fi
done

# A damaged stream: both end with a failure, and what they wrote before it
# is the same (the program's on standard output, since a named output file
# of a failed run is removed).
size=$(stat -c %s "$work/long.program")
head -c $((size * 95 / 100)) "$work/long.program" > "$work/cut"
"$qelp" -d < "$work/cut" > "$work/cut.program" 2>/dev/null
program_status=$?
"$example" "$work/cut" "$work/cut.example" -d </dev/null 2>"$work/cut.err"
example_status=$?
if [ "$program_status" != 1 ] || [ "$example_status" != 1 ] || [ ! -s "$work/cut.example" ] ||
    ! cmp -s "$work/cut.program" "$work/cut.example"; then
    echo "FAIL cut stream: statuses $program_status/$example_status, outputs differ or not"
    failures=$((failures + 1))
fi
if ! grep -q "input file corrupt\|Error reading input" "$work/cut.err"; then
    echo "FAIL cut stream: the example said $(cat "$work/cut.err")"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
