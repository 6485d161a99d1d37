#!/bin/sh
# The programs as built, on the sample files: qelp and vlx give back what
# they took, and vlxmeta reads what vlx wrote.
# Usage: debian/smoke-test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for sample in samples/*; do
    "$build/qelp" "$sample" "$work/s.qlp" </dev/null
    "$build/qelp" -d "$work/s.qlp" "$work/s.back" </dev/null
    cmp "$sample" "$work/s.back"
done
"$build/vlx_demo_wav" "$work/in.wav" --bits 16 --channels 2 --blocks 30001 --trailer 3
"$build/vlx" "$work/in.wav" "$work/in.orq" -c2000 </dev/null >/dev/null
"$build/vlx" "$work/in.orq" "$work/back.wav" -d </dev/null >/dev/null
cmp "$work/in.wav" "$work/back.wav"
"$build/vlxmeta" --info --script "$work/in.orq" | grep -qx samples=30001
echo "smoke test ok"
