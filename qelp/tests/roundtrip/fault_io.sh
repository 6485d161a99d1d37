#!/usr/bin/env bash
# Input and output that fail: each run must end with status 1 and exactly
# the expected message, never with status 0, a crash or a sanitizer report.
# Usage: fault_io.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"

expect() {  # label expected_status expected_stderr (then the run's status and stderr files)
    local status err
    status=$(cat "$work/status")
    err=$(cat "$work/err")
    if [ "$status" != "$2" ] || [ "$err" != "$3" ]; then
        echo "FAIL $1: status $status (want $2), stderr: $(printf %q "$err") (want $(printf %q "$3"))"
        failures=$((failures + 1))
    fi
}
run() {  # args... ; stdin and stdout come from the caller's redirections
    "$qelp" "$@" 2> "$work/err"
    echo $? > "$work/status"
}

head -c 300000 "$samples/log.txt" > "$work/plain"
"$qelp" -b1 "$work/plain" "$work/packed"
mkdir "$work/folder"
ln -s "$work/gone" "$work/dangling"

# A directory named as input is refused by name; one on standard input, and
# a closed standard input, fail at the first read.
run "$work/folder" "$work/out"
expect "compress a directory" 1 "qelp: $work/folder: Is a directory"
run -d "$work/folder" "$work/out"
expect "decompress a directory" 1 "qelp: $work/folder: Is a directory"
run -d < "$work/folder" > "$work/out"
expect "directory as standard input" 1 "Error reading input"
run <&- > "$work/out"
expect "closed standard input" 1 "Error reading input"

# A name whose file has vanished: reported, and the output is left alone.
echo keep > "$work/kept"
run "$work/dangling" "$work/kept"
expect "vanished input" 1 "qelp: $work/dangling: No such file or directory"
[ "$(cat "$work/kept")" = keep ] || { echo "FAIL vanished input truncated the output"; failures=$((failures + 1)); }

# Outputs that cannot be written: a directory, a closed stdout, a full disk
# in the middle of a run of several blocks (the message comes once).
run "$work/plain" "$work/folder"
expect "output a directory" 1 "qelp: $work/folder: Is a directory"
run "$work/plain" >&-
expect "compress to closed stdout" 1 "Error writing output"
run -d "$work/packed" >&-
expect "decompress to closed stdout" 1 "Error writing output"
run -b1 "$work/plain" > /dev/full
expect "compress to a full disk" 1 "Error writing output"
run -d "$work/packed" > /dev/full
expect "decompress to a full disk" 1 "Error writing output"

if [ "$failures" -ne 0 ]; then
    echo "$failures fault cases failed"
    exit 1
fi
echo "all fault cases end with status 1 and their message"
