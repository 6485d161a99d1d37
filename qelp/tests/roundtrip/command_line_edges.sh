#!/usr/bin/env bash
# The edges of the command line a user meets first: "-" for the standard
# streams, compressed data kept off terminals, an unknown option named, no
# temporary output beside an existing file (other than by the folder's
# permissions) refused without touching the file, and a signal that comes
# once the output is in place no longer failing the run.
# Terminals come from /usr/bin/python3's pty module; the failures of the
# temporary file from strace's fault injection and, where this may mount, a
# tmpfs without free inodes. Each part skips itself where its tool is
# missing.
# Usage: command_line_edges.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
qelp=$(cd "$(dirname "$qelp")" && pwd)/$(basename "$qelp")  # the runs below change folder
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
mounted=""
trap '[ -n "$mounted" ] && umount "$mounted"; rm -rf "$work"' EXIT

head -c 200000 "$samples/log.txt" > "$work/plain"
"$qelp" -b1 "$work/plain" "$work/packed"
export work

# --- "-" names standard input first and standard output second.
# label|command (run by bash in $work)|file whose bytes must equal|reference
dash_table=(
    "stdin to a named output|'$qelp' -b1 - out.qlp < plain|out.qlp|packed"
    "named input to stdout|'$qelp' -b1 plain - > out.qlp|out.qlp|packed"
    "both standard|'$qelp' -b1 - - < plain > out.qlp|out.qlp|packed"
    "options after the names|'$qelp' - out.qlp -b1 < plain|out.qlp|packed"
    "decompress stdin to a file|'$qelp' -d - back < packed|back|plain"
    "decompress a file to stdout|'$qelp' -d packed - > back|back|plain"
    "decompress both standard|'$qelp' - - -d < packed > back|back|plain"
)
for row in "${dash_table[@]}"; do
    IFS='|' read -r label command result reference <<< "$row"
    rm -f "$work/out.qlp" "$work/back"
    (cd "$work" && bash -c "$command") 2> "$work/err"
    status=$?
    [ "$status" = 0 ] || fail "$label: status $status ($(cat "$work/err"))"
    cmp -s "$work/$result" "$work/$reference" || fail "$label: $result differs from $reference"
    [ ! -e "$work/-" ] || { fail "$label: a file named - was made"; rm -f "$work/-"; }
done
# A third name is still one too many, "-" or not.
"$qelp" - - - < "$work/plain" > "$work/out.qlp" 2> "$work/err"
[ $? = 1 ] && head -1 "$work/err" | grep -q '^qelp 1.12 ' || fail "three names: not the usage text"

# --- An unknown option is named before the usage text.
for row in "-k|-k" "-b5k|-k" "-dq|-q" "--long|--long"; do
    IFS='|' read -r option named <<< "$row"
    "$qelp" "$option" < "$work/plain" > "$work/out.qlp" 2> "$work/err"
    status=$?
    [ "$status" = 1 ] || fail "$option: status $status"
    [ "$(head -1 "$work/err")" = "qelp: unknown option $named" ] || fail "$option: first line $(head -1 "$work/err")"
    [ "$(sed -n 2p "$work/err" | cut -c1-10)" = "qelp 1.12 " ] || fail "$option: no usage text after the name"
    [ ! -s "$work/out.qlp" ] || fail "$option: output written"
done

# --- Terminals: compressed data is neither written to one nor read from
# one; the plain side may be a terminal.
python=/usr/bin/python3
if [ -x "$python" ]; then
    # label|terminal on (in, out, both)|qelp's arguments|status|standard error
    terminal_table=(
        "compress to a terminal|out|plain|1|qelp: compressed data not written to a terminal"
        "compress - to a terminal|out|- -|1|qelp: compressed data not written to a terminal"
        "compress from a terminal to a terminal|both||1|qelp: compressed data not written to a terminal"
        "decompress from a terminal|in|-d|1|qelp: compressed data not read from a terminal"
        "decompress - from a terminal|in|-d - back|1|qelp: compressed data not read from a terminal"
        "decompress to a terminal|out|-d packed|0|"
        "compress from a terminal to a file|in|- out.qlp|0|"
        "named files beside terminals|both|-b1 plain out.qlp|0|"
    )
    for row in "${terminal_table[@]}"; do
        IFS='|' read -r label where arguments want_status want_err <<< "$row"
        rm -f "$work/out.qlp" "$work/back"
        # The terminal side gets an end of file at once, the other side is
        # /dev/null; standard error is collected apart.
        (cd "$work" && "$python" - "$qelp" "$where" $arguments 2> "$work/err" <<'EOF'
import os, pty, subprocess, sys
qelp, where, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
master, slave = pty.openpty()
stdin = slave if where in ("in", "both") else subprocess.DEVNULL
stdout = slave if where in ("out", "both") else subprocess.DEVNULL
child = subprocess.Popen([qelp] + arguments, stdin=stdin, stdout=stdout, stderr=sys.stderr)
os.close(slave)
if where in ("in", "both"):
    os.write(master, b"\x04")  # end of input typed at the terminal
# Read what the child writes to the terminal, so that it never blocks.
while True:
    try:
        if not os.read(master, 65536):
            break
    except OSError:
        break
sys.exit(child.wait())
EOF
        )
        status=$?
        [ "$status" = "$want_status" ] || fail "$label: status $status, want $want_status"
        [ "$(cat "$work/err")" = "$want_err" ] || fail "$label: stderr $(printf %q "$(cat "$work/err")")"
    done
    [ "$failures" = 0 ] && echo "terminal cases pass"
else
    echo "skipped: no $python for the terminal cases"
fi

# --- No temporary file beside an existing output: only the folder's
# permissions let the file be written in place; any other reason is a
# write error that leaves the file as it was.
if command -v strace > /dev/null && strace -o /dev/null true 2> /dev/null; then
    # The leak checker of an instrumented build stops under ptrace.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    # The call that opens the temporary file and its count among the run's
    # calls of that name (strace counts each call on its own; an
    # instrumented build opens files with both).
    temporary_open() {  # qelp arguments
        strace -f -o "$work/trace" -e trace=open,openat "$qelp" "$@" 2> /dev/null
        local call
        call=$(grep -E '^[0-9]+ +open(at)?\(.*\.qelp-' "$work/trace" | head -1 | sed -E 's/^[0-9]+ +(open(at)?)\(.*/\1/')
        [ -n "$call" ] || return 0
        echo "$call $(grep -E "^[0-9]+ +$call\(" "$work/trace" | grep -n '\.qelp-' | head -1 | cut -d: -f1)"
    }
    for mode in compress decompress; do
        if [ "$mode" = compress ]; then set -- -b1 "$work/plain"; reference=$work/packed; else set -- -d "$work/packed"; reference=$work/plain; fi
        echo "the file that was there" > "$work/kept"
        read -r call nth <<< "$(temporary_open "$@" "$work/kept")"
        [ -n "$nth" ] || { fail "$mode: no temporary file seen"; continue; }
        # errno|status|what the file holds after (kept or result)|standard error
        inject_table=(
            "ENOSPC|1|kept|Error writing output"
            "EDQUOT|1|kept|Error writing output"
            "EMFILE|1|kept|Error writing output"
            "ENFILE|1|kept|Error writing output"
            "EACCES|0|result|"
        )
        for row in "${inject_table[@]}"; do
            IFS='|' read -r errno want_status holds want_err <<< "$row"
            echo "the file that was there" > "$work/kept"
            strace -f -o /dev/null -e trace="$call" -e inject="$call":error="$errno":when="$nth" \
                "$qelp" "$@" "$work/kept" 2> "$work/err"
            status=$?
            label="$mode, temporary file fails with $errno"
            [ "$status" = "$want_status" ] || fail "$label: status $status, want $want_status"
            [ "$(cat "$work/err")" = "$want_err" ] || fail "$label: stderr $(printf %q "$(cat "$work/err")")"
            if [ "$holds" = kept ]; then
                [ "$(cat "$work/kept")" = "the file that was there" ] || fail "$label: the file was changed"
            else
                cmp -s "$work/kept" "$reference" || fail "$label: the file was not written in place"
            fi
            [ -z "$(ls -A "$work" | grep '\.qelp-')" ] || fail "$label: a temporary file is left"
        done
    done

    # A signal from the rename on: the run has succeeded and says so (the
    # rename and the exit are the last two system calls).
    for mode in compress decompress; do
        if [ "$mode" = compress ]; then set -- -b1 "$work/plain"; reference=$work/packed; else set -- -d "$work/packed"; reference=$work/plain; fi
        for signal in TERM INT HUP PIPE; do
            # Injected as the rename begins: nothing but the exit follows it.
            rm -f "$work/result"
            strace -f -o /dev/null -e trace=rename,renameat,renameat2 \
                -e inject=rename,renameat,renameat2:signal="$signal":when=1 \
                "$qelp" "$@" "$work/result" 2> "$work/err"
            status=$?
            label="$mode, SIG$signal at the rename"
            [ "$status" = 0 ] || fail "$label: status $status"
            cmp -s "$work/result" "$reference" || fail "$label: the output is not whole"
            [ ! -s "$work/err" ] || fail "$label: stderr $(cat "$work/err")"
        done
    done
    # Before the rename the signal still ends the run and removes its file.
    echo "the file that was there" > "$work/kept"
    strace -f -o /dev/null -e trace=fchmod -e inject=fchmod:signal=TERM "$qelp" -b1 "$work/plain" "$work/kept" 2> /dev/null
    status=$?
    [ "$status" = 143 ] || fail "SIGTERM before the rename: status $status"
    [ "$(cat "$work/kept")" = "the file that was there" ] || fail "SIGTERM before the rename: the file changed"
    [ -z "$(ls -A "$work" | grep '\.qelp-')" ] || fail "SIGTERM before the rename: a temporary file is left"
else
    echo "skipped: no strace for the fault injection"
fi

# A file system without a free inode, for real.
mkdir "$work/full"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=4m,nr_inodes=3 tmpfs "$work/full" 2> /dev/null; then
    mounted=$work/full
    head -c 100 "$work/plain" > "$work/full/kept"
    mkdir "$work/full/folder"  # the last inode
    for row in "-b1|$work/plain" "-d|$work/packed"; do
        IFS='|' read -r mode input <<< "$row"
        for target in kept new; do
            label="$mode into a $target file without a free inode"
            "$qelp" "$mode" "$input" "$work/full/$target" 2> "$work/err"
            status=$?
            [ "$status" = 1 ] || fail "$label: status $status"
            [ "$(cat "$work/err")" = "Error writing output" ] || fail "$label: stderr $(cat "$work/err")"
            cmp -s "$work/full/kept" <(head -c 100 "$work/plain") || fail "$label: the kept file changed"
            [ "$(ls -A "$work/full" | sort | tr '\n' ' ')" = "folder kept " ] || fail "$label: $(ls -A "$work/full")"
        done
    done
    umount "$work/full" && mounted=""
else
    echo "skipped: no tmpfs could be mounted for the inode case"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures command-line cases failed"
    exit 1
fi
echo "all command-line edge cases pass"
