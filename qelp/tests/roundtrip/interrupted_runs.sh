#!/usr/bin/env bash
# A run ended by a signal removes its temporary output and dies by that
# signal: no partial file is left, an existing output keeps its bytes and
# mode. Each run is held in the middle of its work by an input FIFO that the
# script keeps open, and is signalled only once its banner (printed after
# the output is opened) has arrived, so nothing depends on timing.
# Usage: interrupted_runs.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
set -m  # background runs get the default action for SIGINT, as at a terminal
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A text of three default blocks and its stream.
for _ in $(seq 60); do cat "$samples/log.txt"; done > "$work/plain"
"$qelp" "$work/plain" "$work/packed"
plain_size=$(stat -c %s "$work/plain")
mkdir "$work/out"

# Starts qelp on a held input; returns once the output is open.
# Sets pid. Arguments: qelp's arguments (input is the FIFO).
start_held() {
    rm -f "$work/in.fifo" "$work/err.fifo"
    mkfifo "$work/in.fifo" "$work/err.fifo"
    "$qelp" -v2 "$@" 2> "$work/err.fifo" &
    pid=$!
    exec 4< "$work/err.fifo"
    exec 3> "$work/in.fifo"
    local banner
    read -r banner <&4
    case $banner in "qelp Version"*) ;; *) fail "no banner: $banner" ;; esac
}
end_held() {  # closes the script's ends of the FIFOs
    exec 3>&- 4<&-
}
output_state() {  # what is in the output folder: names, bytes and modes
    (cd "$work/out" && for f in $(ls -A | sort); do echo "$f $(stat -c %a "$f") $(md5sum < "$f")"; done)
}

signals=("INT 130" "TERM 143" "HUP 129" "PIPE 141")
for mode in compress decompress; do
    if [ "$mode" = compress ]; then
        options=()
        feed=$work/plain
        part=$((plain_size / 2))  # inside the second block
    else
        options=(-d)
        feed=$work/packed
        part=$(($(stat -c %s "$work/packed") * 2 / 3))
    fi
    for target in new existing; do
        for row in "${signals[@]}"; do
            read -r signal expected <<< "$row"
            label="$mode into a $target output, SIG$signal"
            rm -f "$work/out"/* "$work/out"/.[!.]* 2> /dev/null
            if [ "$target" = existing ]; then
                echo "the file that was there" > "$work/out/result"
                chmod 640 "$work/out/result"
            fi
            before=$(output_state)
            start_held "${options[@]}" "$work/in.fifo" "$work/out/result"
            head -c "$part" "$feed" >&3
            # The run is under way with a file of its own beside the output.
            [ "$(ls -A "$work/out" | wc -l)" = $(($(echo "$before" | grep -c .) + 1)) ] ||
                fail "$label: no file of the run's own in $(ls -A "$work/out" | tr '\n' ' ')"
            kill -s "$signal" "$pid"
            wait "$pid"
            status=$?
            end_held
            [ "$status" = "$expected" ] || fail "$label: status $status, want $expected"
            [ "$(output_state)" = "$before" ] || fail "$label: the folder holds $(output_state | tr '\n' ' ')"
        done
    done
done

# A signal ignored when the run starts stays ignored: the run goes on and
# its output is installed whole.
rm -f "$work/out"/* "$work/out"/.[!.]* 2> /dev/null
trap '' INT
start_held "$work/in.fifo" "$work/out/result"
trap - INT
head -c 100000 "$work/plain" >&3
kill -s INT "$pid"
tail -c +100001 "$work/plain" >&3
end_held
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "ignored SIGINT: status $status"
cmp -s "$work/out/result" "$work/packed" || fail "ignored SIGINT: output differs"
[ "$(ls -A "$work/out")" = result ] || fail "ignored SIGINT: the folder holds $(ls -A "$work/out")"

if [ "$failures" -ne 0 ]; then
    echo "$failures interrupted runs failed"
    exit 1
fi
echo "every interrupted run left the output folder as it was"
