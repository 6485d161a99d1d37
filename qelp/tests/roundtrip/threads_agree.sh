#!/usr/bin/env bash
# Every thread count writes the same bytes, prints the same messages and
# ends with the same status as one thread: compressing every order class,
# record modes, stored blocks and many small blocks; decompressing those
# streams, streams written one after another, a stream whose stored block
# holds a whole compressed block that only looks like a boundary, and
# damaged and truncated streams (whose standard output must hold the same
# prefix), streams with bytes after them; each decompression from a
# regular file (whose blocks are listed) and from a pipe (whose blocks are
# guessed). Runs -j8 on however many processors there are.
# Usage: threads_agree.sh QELP_BINARY SAMPLES_DIR
set -uo pipefail
source "$(dirname "$0")/script_setup.bash"
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

threads="2 3 8"

# Runs qelp ARGS with standard input IN at -j1 and at every other count,
# standard output to OUT (a file, or /dev/full); the bytes, the messages and
# the status must all agree. Sets last_status to the status of -j1.
agree() {  # label in out args...
    local label=$1 in=$2 out=$3
    shift 3
    "$qelp" -j1 "$@" < "$in" > "$out" 2> "$work/err.1"
    last_status=$?
    [ "$out" = /dev/full ] || cp "$out" "$work/out.1"
    if [ "$last_status" -gt 134 ] || grep -q -e Sanitizer -e "runtime error" "$work/err.1"; then
        fail "$label: -j1 status $last_status: $(head -c 300 "$work/err.1")"
    fi
    # A decompression reads a regular file's blocks from a list made at its
    # end, and a pipe's from guesses: both ways are compared.
    local ways=file
    case " $* " in *" -d "*) [ -f "$in" ] && ways="file pipe" ;; esac
    for j in $threads; do
        for how in $ways; do
            local status
            if [ "$how" = pipe ]; then
                cat "$in" | "$qelp" -j"$j" "$@" > "$out" 2> "$work/err.$j"
                status=${PIPESTATUS[1]}
            else
                "$qelp" -j"$j" "$@" < "$in" > "$out" 2> "$work/err.$j"
                status=$?
            fi
            local at="-j$j from a $how"
            if grep -q -e Sanitizer -e "runtime error" "$work/err.$j"; then
                fail "$label: $at: $(head -c 600 "$work/err.$j")"
            fi
            [ "$status" = "$last_status" ] || fail "$label: $at status $status, -j1 $last_status: $(head -c 300 "$work/err.$j")"
            cmp -s "$work/err.1" "$work/err.$j" || fail "$label: $at messages differ: $(diff "$work/err.1" "$work/err.$j" | head -c 300)"
            if [ "$out" != /dev/full ]; then
                cmp -s "$work/out.1" "$out" || fail "$label: $at output differs ($(stat -c %s "$out") bytes, -j1 $(stat -c %s "$work/out.1"))"
            fi
        done
    done
}

# The inputs: text, records, both several times over (-b1 makes many blocks
# of them), bytes that do not compress, and sizes that leave a short final
# block to be stored.
cat "$samples/log.txt" "$samples/records.bin" "$samples/log.txt" "$samples/records.bin" > "$work/mixed"
gzip -9nc "$work/mixed" > "$work/noise"
cat "$work/noise" "$work/noise" "$work/noise" > "$work/noise3"
head -c $((131072 * 2 + 3)) "$work/mixed" > "$work/stored_tail"
head -c $((131072 + 200)) "$work/mixed" > "$work/stored_tail255"
: > "$work/empty"
printf 'abcde' > "$work/five"
every="-o0 -o3 -o4 -o5 -o17 -o255 -r3o5 -r4io4 -i -b1 -b1o0 -b1r16i -b1v1 -b1o0v1"
few="-o0 -o4 -o255 -b1 -b1v1"
# Under ThreadSanitizer (make test-tsan) every run is many times slower.
if [ -n "${TSAN_OPTIONS:-}" ]; then
    every=$few
fi

n=0
for name in mixed noise3 stored_tail stored_tail255 empty five; do
    case $name in mixed | noise3) list="$every" ;; *) list="$few" ;; esac
    for options in "" $list; do
        n=$((n + 1))
        # shellcheck disable=SC2086
        agree "compress $name $options" "$work/$name" "$work/p.$n" $options
        [ "$last_status" = 0 ] || fail "compress $name $options: status $last_status"
        cp "$work/out.1" "$work/packed.$n"
        agree "decompress $name $options" "$work/packed.$n" "$work/r.$n" -d
        cmp -s "$work/out.1" "$work/$name" || fail "decompress $name $options: not the input"
        agree "decompress -v1 $name $options" "$work/packed.$n" "$work/r.$n" -d -v1
    done
done

# Streams one after another, with empty streams among them.
"$qelp" -b1 -j1 < "$work/mixed" > "$work/s1"
"$qelp" -o0 -b1 -j1 < "$work/noise" > "$work/s2"
"$qelp" -j1 < "$work/empty" > "$work/s0"
# The last, with blocks three times as long, follows a block whose walk is
# still under way: the buffer that grows holds some of that walk.
"$qelp" -b3 -j1 < "$work/mixed" > "$work/s3"
cat "$work/s1" "$work/s0" "$work/s2" "$work/s0" "$work/s1" "$work/s3" > "$work/joined"
cat "$work/mixed" "$work/noise" "$work/mixed" "$work/mixed" > "$work/joined.plain"
agree "streams one after another" "$work/joined" "$work/r" -d -v1
cmp -s "$work/out.1" "$work/joined.plain" || fail "streams one after another: not the inputs"

# A stored block (the final block of an -o255 stream) whose bytes are a
# whole compressed block, led by the three bytes that give its distance back
# to the stored block's header: to the scanner it is a boundary, and it
# decodes; it is still only data.
u24() { printf "\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
printf 'the words inside the block inside the block' | "$qelp" -j1 | tail -c +7 > "$work/inner"
inner=$(stat -c %s "$work/inner")
{ printf 'lead'; u24 $((7 + 4 + 3)); cat "$work/inner"; printf 'tail'; } > "$work/decoy.plain"
"$qelp" -o255 -j1 < "$work/decoy.plain" > "$work/decoy"
[ "$(head -c 13 "$work/decoy" | tail -c 1 | od -An -tu1 | tr -d ' ')" = 0 ] || fail "decoy: block not stored"
cat "$work/decoy" "$work/s1" "$work/decoy" > "$work/decoys"
cat "$work/decoy.plain" "$work/mixed" "$work/decoy.plain" > "$work/decoys.plain"
agree "decoy block in a stored block ($inner bytes)" "$work/decoys" "$work/r" -d -v1
cmp -s "$work/out.1" "$work/decoys.plain" || fail "decoy block: not the inputs"

# Streams one after another with something after them, and with the final
# block cut: the blocks of such a file cannot be listed from its end, so
# they are guessed as a pipe's are, and the run ends as one thread's does.
# A file whose end only looks like a block ending: a copy of the last
# block appended chains back to a place inside the stream.
head -c 3000 /dev/urandom > "$work/garbage"
tail -c 3 "$work/s1" > "$work/length_only"
last=$(( $(od -An -tu1 -j $(( $(stat -c %s "$work/s1") - 3 )) -N 3 "$work/s1" | awk '{ print $1 * 65536 + $2 * 256 + $3 }') ))
tail -c "$last" "$work/s1" > "$work/last_block"
printf 'QP\x0a\x04\x01\x0b' > "$work/lone_header"
head -c 1000 /dev/zero > "$work/zeros"
for tail in garbage length_only last_block lone_header zeros; do
    cat "$work/joined" "$work/$tail" > "$work/tailed"
    agree "streams one after another, then $tail" "$work/tailed" "$work/r" -d -v1
done
joined_size=$(stat -c %s "$work/joined")
for cut in 1 3 4 40 $((last / 2)); do
    head -c $((joined_size - cut)) "$work/joined" > "$work/cut_last"
    agree "streams one after another, the last $cut bytes cut" "$work/cut_last" "$work/r" -d -v1
done
# Standard input already read into: the blocks are listed from where the
# run starts reading.
{ printf 'lead'; cat "$work/joined"; } > "$work/led"
for j in 1 2 8; do
    { dd bs=4 count=1 of=/dev/null status=none; "$qelp" -d -j"$j"; } < "$work/led" > "$work/led.$j" 2> "$work/led_err.$j"
    echo $? > "$work/led_status.$j"
done
for j in 2 8; do
    cmp -s "$work/led.1" "$work/led.$j" && cmp -s "$work/led_status.1" "$work/led_status.$j" &&
        cmp -s "$work/led_err.1" "$work/led_err.$j" || fail "input read into: -j$j differs from -j1"
done
cmp -s "$work/led.1" "$work/joined.plain" || fail "input read into: -j1 is not the inputs"

# Damage: cuts, changed bytes, and a false block header with its length
# bytes planted in a block's body; with and without messages.
packed="$work/s1"
size=$(stat -c %s "$packed")
for cut in 3 6 9 12 20 100 5000 $((size / 2)) $((size - 40)) $((size - 3)) $((size - 1)); do
    head -c "$cut" "$packed" > "$work/cut"
    agree "cut at $cut" "$work/cut" "$work/r" -d
    agree "cut at $cut, -v1" "$work/cut" "$work/r" -d -v1
done
for at in 6 7 8 10 11 12 13 14 30 400 20000 $((size / 2)) $((size - 20)) $((size - 2)); do
    cp "$packed" "$work/flip"
    printf '\x5a\x5a\x5a' | dd of="$work/flip" bs=1 seek="$at" conv=notrunc status=none
    agree "changed at $at" "$work/flip" "$work/r" -d -v1
done
for at in 1000 30000 $((size / 3)); do
    cp "$packed" "$work/plant"
    { u24 $((at - 6)); printf 'BH\x01\x00\x00\x00\x01\x00\x00\x05\x06\x01\x77\x88\x99'; } |
        dd of="$work/plant" bs=1 seek=$((at - 3)) conv=notrunc status=none
    agree "false header planted at $at" "$work/plant" "$work/r" -d -v1
done

# Outputs that fail and inputs that cannot be read.
agree "compress to a full device" "$work/mixed" /dev/full -b1 -v1
[ "$last_status" = 1 ] || fail "compress to a full device: status $last_status"
agree "decompress to a full device" "$work/s1" /dev/full -d -v1
[ "$last_status" = 1 ] || fail "decompress to a full device: status $last_status"
mkdir "$work/folder"
agree "compress a folder" "$work/folder" "$work/r" -v1
agree "decompress a folder" "$work/folder" "$work/r" -d

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "threads agree: all checks passed"
