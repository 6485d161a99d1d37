#!/usr/bin/env bash
# Compresses and restores files through the real program at many orders,
# record sizes and block sizes, from files and through pipes, and checks
# that every file comes back byte for byte.
# Usage: roundtrip_files.sh QELP_BINARY SAMPLES_DIR
set -euo pipefail
source "$(dirname "$0")/script_setup.bash"

# Deterministic generated inputs (awk's generator with a fixed seed).
gen_random() {  # name bytes seed alphabet
    awk -v n="$2" -v seed="$3" -v k="$4" 'BEGIN {
        srand(seed);
        for (i = 0; i < n; i++) printf "%c", 65 + int(rand() * k);
    }' > "$work/$1"
}
gen_random random_small 3000 7 4
gen_random random_wide 20000 11 26
awk 'BEGIN { for (i = 0; i < 4000; i++) printf "z" }' > "$work/one_value"
: > "$work/empty"
for n in 1 5 6 7; do head -c "$n" "$samples/log.txt" > "$work/short$n"; done
cat "$samples/log.txt" "$samples/records.bin" > "$work/two_blocks"

check() {  # label file options...
    local label=$1 file=$2
    shift 2
    if ! "$qelp" "$@" "$file" "$work/packed" 2> "$work/err"; then
        echo "FAIL compress $label: $(cat "$work/err")"; failures=$((failures + 1)); return
    fi
    if ! "$qelp" -d "$work/packed" "$work/restored" 2> "$work/err"; then
        echo "FAIL decompress $label: $(cat "$work/err")"; failures=$((failures + 1)); return
    fi
    if ! cmp -s "$file" "$work/restored"; then
        echo "FAIL differs $label"; failures=$((failures + 1))
    fi
}

for order in 0 3 4 5 6 16 255; do
    for f in "$samples/log.txt" "$samples/records.bin" "$work/random_small" "$work/one_value"; do
        check "-o$order $(basename "$f")" "$f" "-o$order"
    done
done

for r in 1 2 3 4 5 7 8 12 16 31 32 63 64 100 127; do
    for inc in "" "-i"; do
        check "-r$r $inc records.bin" "$samples/records.bin" "-r$r" $inc -o4
    done
done
check "-r3 -i -o0 log" "$samples/log.txt" -r3 -i -o0
check "-r5 -o7 wide" "$work/random_wide" -r5 -o7
check "-i only" "$samples/log.txt" -i -o3

for b in 1 2 41; do
    check "-b$b two_blocks" "$work/two_blocks" "-b$b"
done
# -b1 cuts log+records into a full block and a second one whose records
# start at an offset that is not a multiple of 3.
check "-b1 -r3 -i two_blocks" "$work/two_blocks" -b1 -r3 -i
check "-b1 -o0 two_blocks" "$work/two_blocks" -b1 -o0
# Inputs ending at, just after and a little after a block boundary.
for n in 131072 131073 131078 131079; do
    head -c "$n" "$work/two_blocks" > "$work/edge"
    check "-b1 $n bytes" "$work/edge" -b1
    check "-b1 -o0 $n bytes" "$work/edge" -b1 -o0
done

for f in empty short1 short5 short6 short7; do
    for order in 0 3 6; do
        check "-o$order $f" "$work/$f" "-o$order"
    done
done

# Pipes: standard input to standard output both ways.
for opts in "-o6" "-o0" "-r4 -i -b1"; do
    # shellcheck disable=SC2086
    if ! "$qelp" $opts < "$work/two_blocks" | "$qelp" -d | cmp -s - "$work/two_blocks"; then
        echo "FAIL pipe $opts"; failures=$((failures + 1))
    fi
done

# Streams written one after another decode as their concatenation.
"$qelp" -o3 < "$samples/log.txt" > "$work/a.q"
"$qelp" -r4 -i < "$samples/records.bin" > "$work/b.q"
"$qelp" < "$work/empty" > "$work/e.q"
"$qelp" < "$work/short5" > "$work/c.q"
cat "$work/a.q" "$work/e.q" "$work/e.q" "$work/b.q" "$work/c.q" "$work/e.q" | "$qelp" -d > "$work/joined"
cat "$samples/log.txt" "$samples/records.bin" "$work/short5" > "$work/expected"
if ! cmp -s "$work/joined" "$work/expected"; then
    echo "FAIL concatenated streams"; failures=$((failures + 1))
fi

# Decompression options have no effect on the result.
"$qelp" -o3 -r4 -i -b2 "$work/two_blocks" "$work/packed"
"$qelp" -d -o0 -r7 -b41 "$work/packed" "$work/restored"
if ! cmp -s "$work/restored" "$work/two_blocks"; then
    echo "FAIL options ignored on -d"; failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "all round trips restored"
