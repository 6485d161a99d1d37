#!/usr/bin/env bash
# The copies that "-" needs (a compressed file on a pipe is read by
# seeking, and one written to a pipe is completed by seeking back) go to
# $TMPDIR, or to /tmp when TMPDIR names no folder that takes a new file; a
# failure in both names the folders and the system's reason under the
# unchanged error line. The case where /tmp fails too runs in a mount
# namespace of its own with a full tmpfs over /tmp, where root may do so.
# Usage: spool_folders.sh VLX_BINARY SAMPLES_DIR
set -uo pipefail
vlx=$1
demo_wav=$(dirname "$vlx")/vlx_demo_wav
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2> /dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$demo_wav" in.wav --blocks 300000 --channels 2 --bits 16 > /dev/null || { echo "no demo WAV"; exit 1; }
"$vlx" in.wav in.orq -c2000 || { echo "no reference file"; exit 1; }
touch not-a-folder
mkdir closed && chmod 555 closed
as_user=()
if [ "$(id -u)" = 0 ]; then
    # Root writes into a closed folder: the closed case runs as nobody.
    if command -v setpriv > /dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2> /dev/null; then
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        chmod 755 "$work"
        chmod 666 in.orq in.wav
        mkdir -p out && chmod 777 out
    else
        as_user=(skip)
    fi
fi
mkdir -p out

# label|TMPDIR
folders=(
    "TMPDIR unset|"
    "TMPDIR missing|$work/missing"
    "TMPDIR a file|$work/not-a-folder"
    "TMPDIR closed|$work/closed"
)
for row in "${folders[@]}"; do
    IFS='|' read -r label folder <<< "$row"
    runner=()
    if [ "$label" = "TMPDIR closed" ]; then
        [ "${as_user[0]:-}" = skip ] && { echo "skipped: $label (root without setpriv)"; continue; }
        runner=("${as_user[@]}")
    fi
    rm -f out/*
    TMPDIR=$folder "${runner[@]}" "$vlx" - out/back.wav -d < <(cat in.orq) 2> err
    status=$?
    [ "$status" = 0 ] || fail "$label: decompress from a pipe: status $status: $(cat err)"
    cmp -s out/back.wav in.wav || fail "$label: decompress from a pipe: bytes differ"
    TMPDIR=$folder "${runner[@]}" "$vlx" in.wav - -c2000 2> err | cat > out/piped.orq
    status=${PIPESTATUS[0]}
    [ "$status" = 0 ] || fail "$label: compress to a pipe: status $status: $(cat err)"
    cmp -s out/piped.orq in.orq || fail "$label: compress to a pipe: bytes differ"
    [ -z "$(ls -A "$work/closed")" ] || fail "$label: a file was left in the closed folder"
done

if [ "$(id -u)" = 0 ] && command -v unshare > /dev/null &&
    unshare -m sh -c 'mount -t tmpfs -o size=1m,nr_inodes=1 tmpfs /tmp' 2> /dev/null; then
    # The work folder, and the build with the program, may lie under /tmp:
    # the runs stay in the work folder, by relative names, with a copy of
    # the program, while the full tmpfs covers /tmp.
    cp "$vlx" ./vlx-under-test
    # the mode#the command run with /tmp full#the status#the line under the error
    cases=(
        "decompress from a pipe#cat in.orq | ./vlx-under-test - out/x.wav -d#234#Error: 1002: invalid input file"
        "verify from a pipe#cat in.orq | ./vlx-under-test - -v#234#Error: 1002: invalid input file"
        "compress to a pipe#./vlx-under-test in.wav - -c2000 | cat > /dev/null#235#Error: 1003: invalid output file"
        "convert to a pipe#./vlx-under-test in.orq - -n3000 | cat > /dev/null#235#Error: 1003: invalid output file"
    )
    for row in "${cases[@]}"; do
        IFS='#' read -r label command want_status want_line <<< "$row"
        unshare -m bash -c "cd '$work' && mount -t tmpfs -o size=1m,nr_inodes=1 tmpfs /tmp &&
            TMPDIR='$work/missing' bash -o pipefail -c \"$command\"" 2> err
        status=$?
        want_err="
$want_line

vlx: no temporary file could be made in $work/missing, then in /tmp: No space left on device"
        [ "$status" = "$want_status" ] || fail "$label with /tmp full: status $status, want $want_status"
        [ "$(cat err)" = "$want_err" ] || fail "$label with /tmp full: stderr $(printf %q "$(cat err)")"
    done
else
    echo "skipped: /tmp full (needs root and a mount namespace)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures spool cases failed"
    exit 1
fi
echo "spool folder cases pass"
