#!/usr/bin/env bash
# Feeds the decompressor every truncation and every single-byte change of a
# few small streams. Each run must end normally, with status 1 and a
# message, or with the inverse's deliberate abort (134); never with a
# crash, a sanitizer report or a hang.
# Usage: roundtrip_damage.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
runs=0
declare -A seen

try() {  # label file
    runs=$((runs + 1))
    local status
    { timeout 20 "$qelp" -d "$2" "$work/out" 2> "$work/err"; } 2> /dev/null
    status=$?
    seen[$status]=$((${seen[$status]:-0} + 1))
    case $status in
        0 | 1 | 134) ;;
        *) echo "FAIL $1: status $status: $(head -c 300 "$work/err")"; failures=$((failures + 1)) ;;
    esac
    if grep -q -e "Sanitizer" -e "runtime error" "$work/err"; then
        echo "FAIL $1: sanitizer report"; failures=$((failures + 1))
    fi
}

head -c 100 "$samples/log.txt" > "$work/text"
head -c 100 "$samples/records.bin" > "$work/records"
printf abc > "$work/short"
"$qelp" -o6 "$work/text" "$work/s1"
"$qelp" -o0 "$work/text" "$work/s2"
"$qelp" -r4 -i -o3 "$work/records" "$work/s3"
"$qelp" "$work/short" "$work/stored"
cat "$work/stored" "$work/s3" > "$work/s4"

for s in s1 s2 s3 s4; do
    stream="$work/$s"
    size=$(stat -c %s "$stream")
    for ((cut = 0; cut < size; cut++)); do
        head -c "$cut" "$stream" > "$work/cut"
        try "$s cut at $cut" "$work/cut"
    done
    for ((at = 0; at < size; at++)); do
        cp "$stream" "$work/flip"
        value=$(od -An -tu1 -j "$at" -N1 "$stream" | tr -d ' ')
        printf "\\$(printf '%03o' $((value ^ 0x5A)))" |
            dd of="$work/flip" bs=1 seek="$at" conv=notrunc status=none
        try "$s byte $at changed" "$work/flip"
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures of $runs damaged streams failed"
    exit 1
fi
summary=""
for status in "${!seen[@]}"; do summary="$summary status $status: ${seen[$status]}"; done
echo "$runs damaged streams handled;$summary"
