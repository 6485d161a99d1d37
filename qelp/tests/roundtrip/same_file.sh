#!/usr/bin/env bash
# An output that is the input, under any spelling, is refused before
# anything is opened for writing: status 1, the message, the input intact
# and no file left beside it.
# Usage: same_file.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

mkdir "$work/in" "$work/other"
head -c 200000 "$samples/log.txt" > "$work/plain"
"$qelp" -b1 "$work/plain" "$work/packed"

# The second name of each row reaches the first file (relative to the folder
# the run starts in).
spellings=(
    "by name|f|f"
    "by ./|f|./f"
    "through another folder|f|../other/../in/f"
    "by absolute path|f|$work/in/f"
    "hard link|f|hard"
    "symbolic link|f|soft"
    "link to a link|f|soft2"
    "input a link, output the file|soft|f"
)
for mode in compress decompress; do
    for row in "${spellings[@]}"; do
        IFS='|' read -r label input output <<< "$row"
        rm -rf "$work/in"/* "$work/in"/.[!.]* 2> /dev/null
        if [ "$mode" = compress ]; then
            cp "$work/plain" "$work/in/f"
            options=()
        else
            cp "$work/packed" "$work/in/f"
            options=(-d)
        fi
        cp "$work/in/f" "$work/expected"
        ln "$work/in/f" "$work/in/hard"
        ln -s f "$work/in/soft"
        ln -s soft "$work/in/soft2"
        (cd "$work/in" && "$qelp" "${options[@]}" "$input" "$output" 2> "$work/err")
        status=$?
        [ "$status" = 1 ] || fail "$mode $label: status $status"
        [ "$(cat "$work/err")" = "qelp: $output: input and output are the same file" ] ||
            fail "$mode $label: message $(head -c 200 "$work/err")"
        cmp -s "$work/in/f" "$work/expected" || fail "$mode $label: the input changed"
        left=$(cd "$work/in" && ls -A | sort | tr '\n' ' ')
        [ "$left" = "f hard soft soft2 " ] || fail "$mode $label: the folder holds $left"
    done
done

# Distinct files are not confused: a copy with the same bytes, and the
# streams, which are never compared.
cp "$work/plain" "$work/in/copy"
"$qelp" -b1 "$work/plain" "$work/in/copy" || fail "a copy of the input: status $?"
cmp -s "$work/in/copy" "$work/packed" || fail "a copy of the input: wrong output"
"$qelp" -b1 < "$work/plain" > "$work/piped" || fail "standard streams: status $?"
cmp -s "$work/piped" "$work/packed" || fail "standard streams: wrong output"

if [ "$failures" -ne 0 ]; then
    echo "$failures same-file cases failed"
    exit 1
fi
echo "every spelling of the input as output is refused"
