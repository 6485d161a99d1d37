#!/usr/bin/env bash
# A named output file appears whole or not at all. A failed run leaves no
# new file and an existing one as it was, with the status and message of the
# same run to standard output; a run that succeeds installs its file with the
# mode of the file it replaces (or 0666 less the umask), through symbolic
# links, which stay. Outputs that are not regular files are written directly,
# and two runs on one output each install a whole file.
# Usage: atomic_output.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cat "$samples/log.txt" "$samples/records.bin" "$samples/log.txt" > "$work/plain"
"$qelp" -b1 "$work/plain" "$work/packed"
block=131072
first_record=$(head -c "$block" "$work/plain" | "$qelp" -b1 | wc -c)
mkdir "$work/out" "$work/elsewhere" "$work/folder"
clear_out() { rm -rf "$work/out"/* "$work/out"/.[!.]* "$work/elsewhere"/* "$work/elsewhere"/.[!.]* 2> /dev/null; }
listing() {  # names, modes and bytes of the files in a folder
    (cd "$1" && for f in $(ls -A | sort); do
        if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f $(stat -c %a "$f") $(md5sum < "$f")"; fi
    done)
}

# Damaged streams, each failing after output has been written.
head -c $((first_record + 60)) "$work/packed" > "$work/cut second block"
cp "$work/packed" "$work/changed second block"
printf '\x5a\x5a\x5a\x5a' | dd of="$work/changed second block" bs=1 seek=$((first_record + 40)) conv=notrunc status=none
cp "$work/packed" "$work/changed index"
printf '\x01' | dd of="$work/changed index" bs=1 seek=13 conv=notrunc status=none
printf 'not a stream at all' > "$work/not a stream"
{ cat "$work/packed"; printf 'garbage'; } > "$work/garbage after the stream"

# Reading /proc/self/mem from its start fails: a read error that comes
# only once the output is open.
# mode|label|input
failures_table=(
    "-d|cut second block|$work/cut second block"
    "-d|changed second block|$work/changed second block"
    "-d|changed index (abort)|$work/changed index"
    "-d|not a stream|$work/not a stream"
    "-d|garbage after the stream|$work/garbage after the stream"
    "-d|unreadable input|/proc/self/mem"
    "-b1|unreadable input|/proc/self/mem"
)
run_to() {  # mode input output (empty: standard output, to $work/stdout)
    if [ -n "$3" ]; then
        "$qelp" "$1" "$2" "$3" 2> "$work/err"
    else
        "$qelp" "$1" "$2" > "$work/stdout" 2> "$work/err"
    fi
}
for row in "${failures_table[@]}"; do
    IFS='|' read -r mode label input <<< "$row"
    run_to "$mode" "$input" ""
    want_status=$?
    want_err=$(cat "$work/err")
    case $want_status in 1 | 134) ;; *) fail "$label: the reference run ended with $want_status" ;; esac
    for target in new existing; do
        clear_out
        if [ "$target" = existing ]; then
            echo "the file that was there" > "$work/out/result"
            chmod 604 "$work/out/result"
        fi
        before=$(listing "$work/out")
        run_to "$mode" "$input" "$work/out/result"
        status=$?
        [ "$status" = "$want_status" ] || fail "$label into a $target output: status $status, want $want_status"
        [ "$(cat "$work/err")" = "$want_err" ] || fail "$label into a $target output: stderr $(head -c 200 "$work/err")"
        [ "$(listing "$work/out")" = "$before" ] || fail "$label into a $target output: left $(listing "$work/out" | tr '\n' ' ')"
    done
done

# Work memory that cannot be allocated aborts with "Error #6503"; the abort
# too leaves the output folder as it was. A limit on the address space makes
# the sort's allocation fail; a sanitizer build cannot even start under such
# a limit, which the harmless probe run finds out.
for _ in $(seq 30); do cat "$samples/log.txt" "$samples/records.bin"; done | head -c 4128768 > "$work/large"
aborted=no probed=no
for limit in 24000 16000 12000; do
    (ulimit -v "$limit" && "$qelp" < /dev/null > /dev/null 2>&1) || break
    probed=yes
    for target in new existing; do
        clear_out
        [ "$target" = existing ] && echo "the file that was there" > "$work/out/result"
        before=$(listing "$work/out")
        (ulimit -v "$limit" && exec "$qelp" -b41 "$work/large" "$work/out/result" 2> "$work/err")
        status=$?
        case "$status $(cat "$work/err")" in
            "134 Error #6503") aborted=yes ;;
            "0 " | "1 memory allocation error") continue ;;
            *) fail "address space of $limit KiB, $target output: status $status, $(head -c 200 "$work/err")" ;;
        esac
        [ "$(listing "$work/out")" = "$before" ] || fail "Error #6503 into a $target output: left $(listing "$work/out" | tr '\n' ' ')"
    done
done
if [ "$probed" = yes ] && [ "$aborted" = no ]; then
    fail "no address-space limit made the sort's allocation fail"
elif [ "$probed" = no ]; then
    echo "skipped the allocation failure: the program cannot start under a limit"
fi

# Successful runs: the mode given to the installed file.
# umask|mode of an existing file (empty: new)|mode wanted
modes_table=("022||644" "077||600" "000||666" "027||640" "022|600|600" "077|751|751" "000|640|640")
for row in "${modes_table[@]}"; do
    IFS='|' read -r mask existing want <<< "$row"
    clear_out
    if [ -n "$existing" ]; then
        echo old > "$work/out/result"
        chmod "$existing" "$work/out/result"
    fi
    (umask "$mask" && "$qelp" -b1 "$work/plain" "$work/out/result") || fail "umask $mask, mode ${existing:-new}: status $?"
    got=$(stat -c %a "$work/out/result")
    [ "$got" = "$want" ] || fail "umask $mask, existing mode ${existing:-none}: mode $got, want $want"
    cmp -s "$work/out/result" "$work/packed" || fail "umask $mask, mode ${existing:-new}: wrong bytes"
    [ "$(ls -A "$work/out")" = result ] || fail "umask $mask: left $(ls -A "$work/out")"
done

# Root replacing another user's file hands the new file to that user.
if [ "$(id -u)" = 0 ]; then
    clear_out
    echo old > "$work/out/result"
    chown 65534:65534 "$work/out/result" && chmod 640 "$work/out/result"
    "$qelp" -b1 "$work/plain" "$work/out/result" || fail "another user's file: status $?"
    [ "$(stat -c '%u:%g %a' "$work/out/result")" = "65534:65534 640" ] ||
        fail "another user's file: now $(stat -c '%u:%g %a' "$work/out/result")"
    cmp -s "$work/out/result" "$work/packed" || fail "another user's file: wrong bytes"
fi

# Through symbolic links: the file at the end of the chain is replaced (or
# made), the links stay, and no temporary file is left in either folder.
# label|links to make (name:target ...)|final file, relative to $work
links_table=(
    "link to a file elsewhere|result:../elsewhere/real|elsewhere/real"
    "link to a link|result:hop hop:../elsewhere/real|elsewhere/real"
    "dangling link|result:../elsewhere/new|elsewhere/new"
    "absolute link|result:$work/elsewhere/real|elsewhere/real"
)
for row in "${links_table[@]}"; do
    IFS='|' read -r label links final <<< "$row"
    for mode in compress decompress; do
        clear_out
        echo "the file that was there" > "$work/elsewhere/real"
        chmod 640 "$work/elsewhere/real"
        for link in $links; do ln -s "${link#*:}" "$work/out/${link%%:*}"; done
        links_before=$(listing "$work/out")
        if [ "$mode" = compress ]; then
            "$qelp" -b1 "$work/plain" "$work/out/result"; status=$?; want=$work/packed
        else
            "$qelp" -d "$work/packed" "$work/out/result"; status=$?; want=$work/plain
        fi
        [ "$status" = 0 ] || fail "$label, $mode: status $status"
        cmp -s "$work/$final" "$want" || fail "$label, $mode: the final file has the wrong bytes"
        [ "$(listing "$work/out")" = "$links_before" ] || fail "$label, $mode: the links became $(listing "$work/out" | tr '\n' ' ')"
        case $final in elsewhere/real) [ "$(stat -c %a "$work/$final")" = 640 ] || fail "$label, $mode: mode lost" ;; esac
        others=$(ls -A "$work/elsewhere" | grep -v -x -e real -e new)
        [ -z "$others" ] || fail "$label, $mode: left $others"
    done
done

# Not regular files: written directly, as they always were.
clear_out
mkfifo "$work/out/fifo"
cat "$work/out/fifo" > "$work/from fifo" &
"$qelp" -d "$work/packed" "$work/out/fifo" || fail "FIFO output: status $?"
wait
cmp -s "$work/from fifo" "$work/plain" || fail "FIFO output: wrong bytes"
[ "$(ls -A "$work/out")" = fifo ] || fail "FIFO output: left $(ls -A "$work/out")"
"$qelp" -d "$work/packed" /dev/null || fail "/dev/null output: status $?"

# A folder that takes no new file: an existing writable file is written in
# place, a new one is refused as opening it would be. As root only an
# immutable folder does that.
clear_out
echo old > "$work/out/result"
locked=""
if [ "$(id -u)" != 0 ]; then
    chmod 555 "$work/out" && locked=chmod
elif chattr +i "$work/out" 2> /dev/null; then
    locked=chattr
fi
if [ -n "$locked" ]; then
    "$qelp" -b1 "$work/plain" "$work/out/result" || fail "locked folder, existing file: status $?"
    cmp -s "$work/out/result" "$work/packed" || fail "locked folder, existing file: wrong bytes"
    "$qelp" -b1 "$work/plain" "$work/out/new" 2> "$work/err"
    status=$?
    case $(cat "$work/err") in "qelp: $work/out/new: "*) ;; *) fail "locked folder, new file: $(cat "$work/err")" ;; esac
    [ "$status" = 1 ] || fail "locked folder, new file: status $status"
    if [ "$locked" = chmod ]; then chmod 755 "$work/out"; else chattr -i "$work/out"; fi
    [ "$(ls -A "$work/out")" = result ] || fail "locked folder: left $(ls -A "$work/out")"
else
    echo "skipped the locked folder: no way to lock one here"
fi

# A file the user may not write is refused, not replaced (root may write
# any file, so only others see this).
if [ "$(id -u)" != 0 ]; then
    clear_out
    echo "read only" > "$work/out/result"
    chmod 444 "$work/out/result"
    "$qelp" -b1 "$work/plain" "$work/out/result" 2> "$work/err"
    status=$?
    [ "$status" = 1 ] && [ "$(cat "$work/err")" = "qelp: $work/out/result: Permission denied" ] ||
        fail "read-only output: status $status, $(cat "$work/err")"
    [ "$(cat "$work/out/result")" = "read only" ] || fail "read-only output: replaced"
fi

# Two runs on one output at once, both held open until the other has opened
# its output too: both succeed and the file is whole, one or the other.
cat "$samples/records.bin" "$samples/records.bin" "$samples/log.txt" > "$work/plain2"
"$qelp" -b1 "$work/plain2" "$work/packed2"
for mode in compress decompress; do
    clear_out
    rm -f "$work"/*.fifo
    if [ "$mode" = compress ]; then
        option=-b1; feed1=$work/plain; feed2=$work/plain2; want1=$work/packed; want2=$work/packed2
    else
        option=-d; feed1=$work/packed; feed2=$work/packed2; want1=$work/plain; want2=$work/plain2
    fi
    mkfifo "$work/in1.fifo" "$work/in2.fifo" "$work/err1.fifo" "$work/err2.fifo"
    "$qelp" -v2 "$option" "$work/in1.fifo" "$work/out/result" 2> "$work/err1.fifo" &
    first=$!
    "$qelp" -v2 "$option" "$work/in2.fifo" "$work/out/result" 2> "$work/err2.fifo" &
    second=$!
    exec 5< "$work/err1.fifo" 6< "$work/err2.fifo" 3> "$work/in1.fifo" 4> "$work/in2.fifo"
    read -r banner1 <&5
    read -r banner2 <&6
    cat "$feed1" >&3
    cat "$feed2" >&4
    exec 3>&- 4>&- 5<&- 6<&-
    wait "$first"; status1=$?
    wait "$second"; status2=$?
    [ "$status1" = 0 ] && [ "$status2" = 0 ] || fail "two runs, $mode: statuses $status1 and $status2"
    cmp -s "$work/out/result" "$want1" || cmp -s "$work/out/result" "$want2" ||
        fail "two runs, $mode: the output is neither run's"
    [ "$(ls -A "$work/out")" = result ] || fail "two runs, $mode: left $(ls -A "$work/out")"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures output-file cases failed"
    exit 1
fi
echo "every named output appeared whole or not at all"
