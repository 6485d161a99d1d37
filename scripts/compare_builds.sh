#!/usr/bin/env bash
# Checks that two builds (say 64-bit and 32-bit) write the same bytes:
# qelp at several settings on the samples, vlx at every level on the demo WAV.
#   scripts/compare_builds.sh BUILD_A BUILD_B
set -euo pipefail
a=$1 b=$2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checked=0
for file in "$root"/samples/*; do
    for opts in "-o6" "-o4" "-o3" "-o16" "-o0" "-r4 -i" "-r16 -i -o4" "-b1 -o255"; do
        # shellcheck disable=SC2086
        "$a/qelp" $opts "$file" "$work/a.q"
        # shellcheck disable=SC2086
        "$b/qelp" $opts "$file" "$work/b.q"
        cmp -s "$work/a.q" "$work/b.q" || { echo "qelp $opts ${file##*/}: builds differ" >&2; exit 1; }
        "$b/qelp" -d "$work/a.q" "$work/b.out"
        cmp -s "$file" "$work/b.out" || { echo "qelp -d ${file##*/}: not restored" >&2; exit 1; }
        checked=$((checked + 1))
    done
done
"$a/vlx_demo_wav" "$work/demo.wav" >/dev/null
for level in 1000 2000 3000 4000 5000 6000; do
    "$a/vlx" "$work/demo.wav" "$work/a.orq" -c$level >/dev/null 2>&1
    "$b/vlx" "$work/demo.wav" "$work/b.orq" -c$level >/dev/null 2>&1
    cmp -s "$work/a.orq" "$work/b.orq" || { echo "vlx -c$level: builds differ" >&2; exit 1; }
    "$b/vlx" "$work/a.orq" "$work/back.wav" -d >/dev/null 2>&1
    cmp -s "$work/demo.wav" "$work/back.wav" || { echo "vlx -d -c$level: not restored" >&2; exit 1; }
    checked=$((checked + 1))
done
echo "compare_builds: $checked outputs identical between $a and $b"
