#!/usr/bin/env bash
# An output that fails part way (a full device, a full file system, a pipe
# whose reader has gone while SIGPIPE is ignored) ends the run at once with
# "Error writing output" and status 1, however many decoded blocks are still
# to be written. A named output leaves no file behind, and an existing one
# keeps its bytes. `timeout` only stops a run that would never end.
# Usage: write_errors.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for _ in $(seq 60); do cat "$samples/log.txt" "$samples/records.bin"; done > "$work/plain"
# Streams of several blocks, one per kind of inverse.
streams=("default|" "order 0|-o0" "order 4|-o4" "records|-r4i" "small blocks|-b1")
for row in "${streams[@]}"; do
    IFS='|' read -r name option <<< "$row"
    "$qelp" $option "$work/plain" "$work/packed $name"
done

check() {  # label status
    if [ "$2" != 1 ] || [ "$(cat "$work/err")" != "Error writing output" ]; then
        fail "$1: status $2, stderr $(head -c 200 "$work/err" | tr '\n' ' ')"
    fi
}

# The runs of one output: compression, then decompression of each stream.
each_run() {  # label-prefix command-runner
    local prefix=$1 runner=$2 row name option
    "$runner" "$prefix, compress" -b17 "$work/plain"
    for row in "${streams[@]}"; do
        IFS='|' read -r name option <<< "$row"
        "$runner" "$prefix, decompress $name" -d "$work/packed $name"
    done
}

named_full() {  # label options... input
    timeout 120 "$qelp" "${@:2}" /dev/full 2> "$work/err"
    check "$1" $?
}
stdout_full() {
    timeout 120 "$qelp" "${@:2}" > /dev/full 2> "$work/err"
    check "$1" $?
}
closed_pipe() {
    # The reader takes a few bytes and leaves; qelp must not wait for it.
    { trap '' PIPE; exec timeout 120 "$qelp" "${@:2}" 2> "$work/err"; } | head -c 10 > /dev/null
    check "$1" "${PIPESTATUS[0]}"
}
each_run "named /dev/full" named_full
each_run "/dev/full as standard output" stdout_full
each_run "closed pipe, SIGPIPE ignored" closed_pipe

# A small file system filled up but for 64 KiB, as root only.
disk=$work/disk
mkdir "$disk"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=1m,nr_inodes=64 qelp-test "$disk" 2> /dev/null; then
    trap 'umount "$disk"; rm -rf "$work"' EXIT
    dd if=/dev/zero of="$disk/filler" bs=4096 status=none 2> /dev/null
    truncate -s -64K "$disk/filler"
    echo "the file that was there" > "$disk/existing"
    full_disk() {
        local target
        for target in new existing; do
            timeout 120 "$qelp" "${@:2}" "$disk/$target" 2> "$work/err"
            check "$1 into a $target file" $?
            left=$(cd "$disk" && ls -A | sort | tr '\n' ' ')
            [ "$left" = "existing filler " ] || fail "$1 into a $target file: the disk holds $left"
            [ "$(cat "$disk/existing")" = "the file that was there" ] || fail "$1: existing file changed"
        done
        timeout 120 "$qelp" "${@:2}" > "$disk/stdout" 2> "$work/err"
        check "$1 as standard output" $?
        rm -f "$disk/stdout"
    }
    each_run "full file system" full_disk
else
    echo "skipped the full file system: needs root and tmpfs"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures write-error cases failed"
    exit 1
fi
echo "every write error ended the run at once with its message"
