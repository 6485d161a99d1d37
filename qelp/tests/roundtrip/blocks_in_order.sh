#!/usr/bin/env bash
# A block's output must be complete before anything of the next block can
# fail: damage in the second block of a stream leaves exactly the first
# block's bytes written, and damage in the first block stops before the
# second block is output. The failing runs write to standard output: a named
# output file of a failed run is removed, so only a stream shows what was
# written.
# Usage: blocks_in_order.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

block=131072  # -b1
cat "$samples/log.txt" "$samples/records.bin" "$samples/log.txt" "$samples/records.bin" > "$work/plain"
head -c "$block" "$work/plain" > "$work/first"
"$qelp" -b1 "$work/plain" "$work/packed"
"$qelp" -b1 "$work/first" "$work/first.q"
second=$(stat -c %s "$work/first.q")  # where the second block's record starts

"$qelp" -d "$work/packed" "$work/out" || fail "whole stream: status $?"
cmp -s "$work/out" "$work/plain" || fail "whole stream restored wrongly"

# Is the output exactly the first block, and did the run fail as it should?
first_only() {  # label status
    if [ "$2" = 0 ] || [ "$2" -gt 134 ] || grep -q -e Sanitizer -e "runtime error" "$work/err"; then
        fail "$1: status $2: $(head -c 200 "$work/err")"
    fi
    cmp -s "$work/out" "$work/first" || fail "$1: output is not exactly the first block ($(stat -c %s "$work/out") bytes)"
}

head -c $((second + 40)) "$work/packed" > "$work/cut"
"$qelp" -d "$work/cut" > "$work/out" 2> "$work/err"
first_only "second block cut short" $?

for at in 12 40 200 1000; do
    cp "$work/packed" "$work/flip"
    printf '\x5a\x5a\x5a\x5a' | dd of="$work/flip" bs=1 seek=$((second + at)) conv=notrunc status=none
    "$qelp" -d "$work/flip" > "$work/out" 2> "$work/err"
    status=$?
    # Either the decoder rejects the block (nothing of it is written) or its
    # walk fails partway; the first block is whole in both cases.
    if [ "$status" = 1 ]; then
        first_only "second block changed at $at" "$status"
    elif [ "$status" = 134 ]; then
        head -c "$block" "$work/out" | cmp -s - "$work/first" || fail "second block changed at $at: first block not whole"
    else
        fail "second block changed at $at: status $status"
    fi
done

# A changed index in the first block's header: its walk cannot close, which
# ends the run before any byte of the second block comes out.
cp "$work/packed" "$work/index"
printf '\x01' | dd of="$work/index" bs=1 seek=13 conv=notrunc status=none
"$qelp" -d "$work/index" > "$work/out" 2> "$work/err"
status=$?
[ "$status" = 134 ] && grep -qx "Error #6601" "$work/err" || fail "changed index: status $status, $(head -c 200 "$work/err")"
[ "$(stat -c %s "$work/out")" -le "$block" ] || fail "changed index: output runs into the second block"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "blocks in order: all checks passed"
