#!/usr/bin/env bash
# Prints one line per output, "sha256  tool options file", of what a build
# writes for every corpus file at the option sets people use, so that two
# builds (before and after a change, 64- and 32-bit) can be compared with
# diff. The decompressed bytes are checked against the input on the way.
#   scripts/corpus_digests.sh BUILD_DIR CORPUS_DIR [THREADS]
set -euo pipefail
build=$(cd "$1" && pwd)
corpus=$(cd "$2" && pwd)
threads=${3:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in "$corpus"/general/*; do
    [ -f "$file" ] || continue
    for opts in -o6 -o4 -o3 -o16 -o0 -o255 "-r4 -i" "-r16 -o4" "-b1 -o6" "-b41 -o6" "-r3 -i -o0"; do
        # shellcheck disable=SC2086
        "$build/qelp" $opts -j"$threads" "$file" "$work/out.q"
        "$build/qelp" -d -j"$threads" "$work/out.q" "$work/back"
        cmp -s "$file" "$work/back" || { echo "qelp $opts ${file##*/}: not restored" >&2; exit 1; }
        echo "$(sha256sum <"$work/out.q" | cut -c1-64)  qelp $opts ${file##*/}"
    done
done
for file in "$corpus"/audio/*.wav; do
    [ -f "$file" ] || continue
    for level in 1000 2000 3000 4000 5000 6000; do
        "$build/vlx" "$file" "$work/out.orq" -c$level -j"$threads" >/dev/null 2>&1
        "$build/vlx" "$work/out.orq" "$work/back.wav" -d -j"$threads" >/dev/null 2>&1
        cmp -s "$file" "$work/back.wav" || { echo "vlx -c$level ${file##*/}: not restored" >&2; exit 1; }
        echo "$(sha256sum <"$work/out.orq" | cut -c1-64)  vlx -c$level ${file##*/}"
    done
done
