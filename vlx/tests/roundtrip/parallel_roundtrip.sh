#!/usr/bin/env bash
# The vlx program with -j: every thread count must write the bytes, print
# the text and end with the status of -j1, for compression, verification,
# decompression (to a file and to a pipe), conversion and link files, on
# sound and on damaged and cut files. Frames hold 294,912 blocks, so the
# inputs run to a few frames; none of this assumes more than one core.
# Usage: parallel_roundtrip.sh VLX_BINARY SAMPLES_DIR
set -uo pipefail
vlx=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
gen=$(dirname "$vlx")/vlx_demo_wav
[ -x "$gen" ] || { echo "missing $gen"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
threads="2 3 8"
# Under ThreadSanitizer (make test-tsan) every run is many times slower: one
# count with more workers than frames in some cases and fewer in others.
if [ -n "${TSAN_OPTIONS:-}" ]; then
    threads="3"
fi
frame=294912

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs vlx with the arguments and -j$1; its standard output, standard error
# and status land in out.$1, err.$1 and status.$1.
run_with() {
    local j=$1
    shift
    "$vlx" "$@" "-j$j" < /dev/null > "out.$j" 2> "err.$j"
    echo $? > "status.$j"
}

# The same run at -j1 and every other count: all must agree.
same_everywhere() {  # label vlx-arguments...
    local label=$1 j
    shift
    run_with 1 "$@"
    for j in $threads; do
        run_with "$j" "$@"
        cmp -s status.1 "status.$j" || fail "$label -j$j: status $(cat "status.$j"), -j1 $(cat status.1)"
        cmp -s err.1 "err.$j" || fail "$label -j$j: messages differ"
        cmp -s out.1 "out.$j" || fail "$label -j$j: standard output differs"
    done
}

# name level generator-options: compress at every count (same file), then
# verify, decompress to a file and to a pipe at every count.
roundtrip() {
    local name=$1 level=$2 j
    shift 2
    "$gen" "$name.wav" "$@"
    "$vlx" "$name.wav" "$name.orq" "-c$level" -j1 < /dev/null 2> /dev/null || { fail "$name: compress"; return; }
    for j in $threads; do
        "$vlx" "$name.wav" "$name.$j.orq" "-c$level" "-j$j" < /dev/null 2> /dev/null || fail "$name -j$j: compress"
        cmp -s "$name.orq" "$name.$j.orq" || fail "$name -j$j: compressed file differs"
        rm -f "$name.$j.orq"
        "$vlx" "$name.orq" "$name.back.wav" -d "-j$j" < /dev/null 2> /dev/null || fail "$name -j$j: decompress"
        cmp -s "$name.wav" "$name.back.wav" || fail "$name -j$j: restored file differs"
        rm -f "$name.back.wav"
    done
    same_everywhere "$name verify" "$name.orq" -v
    [ "$(cat status.1)" = 0 ] || fail "$name: verify"
    same_everywhere "$name to a pipe" "$name.orq" - -d
    cmp -s "$name.wav" out.1 || fail "$name: restored through a pipe differs"
}

# Every level, every sample format, one frame, exactly one, many with a
# short last one, silence and a stereo pair that is really mono.
roundtrip m8_c1000 1000 --bits 8 --channels 1 --blocks $((3 * frame + 1234)) --trailer 3
roundtrip m8_c2000 2000 --bits 8 --channels 1 --blocks $((2 * frame + 1)) --extra-chunks
roundtrip m8_c3000 3000 --bits 8 --channels 1 --blocks $((2 * frame))
roundtrip m8_c4000 4000 --bits 8 --channels 1 --blocks $((2 * frame + 77777))
roundtrip m8_c5000 5000 --bits 8 --channels 1 --blocks $((2 * frame + 5))
roundtrip m8_c6000 6000 --bits 8 --channels 1 --blocks $((frame + 9999))
roundtrip s16_c2000 2000 --bits 16 --channels 2 --blocks $((2 * frame + 4321)) --fmt18 --trailer 9
roundtrip m16_c3000 3000 --bits 16 --channels 1 --blocks $((3 * frame - 1))
roundtrip s24_c4000 4000 --bits 24 --channels 2 --blocks $((frame + 20000)) --trailer 2
roundtrip m24_c5000 5000 --bits 24 --channels 1 --blocks $((frame + 3000))
roundtrip s8_c1000 1000 --bits 8 --channels 2 --blocks $((2 * frame + 17))
roundtrip one_frame 2000 --bits 16 --channels 2 --blocks 50000
roundtrip exact_frame 1000 --bits 16 --channels 1 --blocks $frame
roundtrip silence 2000 --bits 16 --channels 2 --blocks $((2 * frame + 100)) --silence
roundtrip twin 3000 --bits 16 --channels 2 --blocks $((2 * frame + 100)) --mono-twin
roundtrip streamed 1000 --bits 16 --channels 1 --blocks $((2 * frame + 3)) --stream-size

# A compressed file on standard input, redirected from a file or through a
# pipe (which is copied to a file first); a cut one too.
stdin_run() {  # file j
    "$vlx" - - -d "-j$2" < "$1" > "in.out.$2" 2> "in.err.$2"
    echo $? > "in.status.$2"
    cat "$1" | "$vlx" - - -d "-j$2" > "pipe.out.$2" 2> "pipe.err.$2"
    echo $? > "pipe.status.$2"
}
head -c $(( $(stat -c %s s16_c2000.orq) - 7000 )) s16_c2000.orq > stdin_cut.orq
for name in s16_c2000 stdin_cut; do
    for j in 1 $threads; do
        stdin_run "$name.orq" "$j"
        for f in in.out in.err in.status pipe.out pipe.err pipe.status; do
            cmp -s "$f.1" "$f.$j" || fail "$name from standard input -j$j: $f differs"
        done
    done
    if [ "$name" = s16_c2000 ]; then
        cmp -s in.out.1 s16_c2000.wav || fail "$name from standard input: restored file differs"
        cmp -s pipe.out.1 s16_c2000.wav || fail "$name through a pipe: restored file differs"
    else
        [ "$(cat in.status.1)" != 0 ] || fail "$name from standard input: a cut file decoded"
    fi
done

# Conversion decodes and encodes in parallel at once.
same_everywhere "convert" m16_c3000.orq converted.orq -n1000
for j in 1 $threads; do
    "$vlx" m16_c3000.orq "conv.$j.orq" -n5000 "-j$j" < /dev/null 2> /dev/null || fail "convert -j$j"
    cmp -s conv.1.orq "conv.$j.orq" || fail "convert -j$j: converted file differs"
done

# Link files: stretches that start inside a frame, cross frames, end inside
# one or at the end of the image.
link() {  # name image start finish
    printf "[Vorlap's Audio Image Link File]\r\nImage File=%s\r\nStart Block=%s\r\nFinish Block=%s\r\n" \
        "$2" "$3" "$4" > "$1.orl"
}
link inside m8_c1000.orq 100 200000
link across m8_c1000.orq 1000 $((2 * frame + 50))
link at_frames m8_c1000.orq $frame $((3 * frame))
link to_end m8_c1000.orq $((frame - 9216 + 5)) $((3 * frame + 1234))
link near_end s16_c2000.orq $((2 * frame - 3)) $((2 * frame + 4321))
for name in inside across at_frames to_end near_end; do
    same_everywhere "link $name" "$name.orl" - -d
    [ "$(cat status.1)" = 0 ] || fail "link $name: decompress"
    same_everywhere "link $name verify" "$name.orl" -v
    same_everywhere "link $name convert" "$name.orl" "$name.conv.orq" -n2000
done

# Damaged and cut files: the same status, the same message and the same
# bytes on standard output before the failure, at every count. The cuts
# include the last bytes, which a decoder may read past; a changed seek
# entry makes the frame's real start and its entry disagree.
"$gen" damage.wav --bits 16 --channels 1 --blocks $((4 * frame + 999))
"$vlx" damage.wav damage.orq -c2000 -j1 < /dev/null 2> /dev/null || fail "damage: compress"
size=$(stat -c %s damage.orq)
seek_table=$((32 + 8 + 44))
frame_start() { od -An -tu4 -j $((seek_table + 4 * $1)) -N4 damage.orq | tr -d ' '; }
for cut in 1000 $((size / 2)) $(( $(frame_start 3) + 10 )) $((size - 200)) $((size - 9)) \
           $((size - 6)) $((size - 5)) $((size - 4)) $((size - 3)) $((size - 1)); do
    head -c "$cut" damage.orq > cut.orq
    same_everywhere "cut at $cut" cut.orq - -d
    same_everywhere "cut at $cut verify" cut.orq -v
done
flip() {  # offset byte
    cp damage.orq flipped.orq
    printf "\\x$2" | dd of=flipped.orq bs=1 seek="$1" conv=notrunc 2> /dev/null
}
for spot in $((seek_table + 9)) $(frame_start 0) $(( $(frame_start 1) + 3 )) $(( $(frame_start 2) + 5000 )) \
            $(( $(frame_start 3) - 2 )) $((size - 40)) $((size - 3)); do
    flip "$spot" a5
    same_everywhere "byte $spot changed" flipped.orq - -d
    same_everywhere "byte $spot changed, verify" flipped.orq -v
done
put32() {  # file offset value: a little-endian 32-bit field
    local v=$3
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $((v >> 8 & 255)) \
        $((v >> 16 & 255)) $((v >> 24 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2> /dev/null
}
for frame_index in 1 2 3; do
    cp damage.orq moved.orq
    entry=$(( $(frame_start "$frame_index") + 4 ))
    put32 moved.orq $((seek_table + 4 * frame_index)) "$entry"
    same_everywhere "seek entry $frame_index moved" moved.orq - -d
    same_everywhere "seek entry $frame_index moved, verify" moved.orq -v
done

# A WAV file shorter than its header says fails the same way at every
# count, and a pipe receives the same bytes before the failure: the frames
# read so far, handed to the file in the same windows.
wav_size=$(stat -c %s damage.wav)
for cut in $((2 * frame * 2 + 5000)) $((wav_size * 3 / 10)) $((wav_size * 7 / 10)) $((wav_size - 2)); do
    head -c "$cut" damage.wav > short.wav
    same_everywhere "WAV cut at $cut" short.wav short.orq -c2000
    same_everywhere "WAV cut at $cut to a pipe" short.wav - -c3000
done
head -c $(( $(stat -c %s s16_c2000.wav) * 6 / 10 )) s16_c2000.wav > short.wav
same_everywhere "stereo WAV cut, to a pipe" short.wav - -c1000

# On a terminal the progress line shows the same percentages in the same
# order at every count (the times in it are the clock's).
if command -v script > /dev/null 2>&1; then
    percentages() {  # vlx-arguments...: the progress percentages printed
        script -qec "$vlx $*" /dev/null < /dev/null 2>&1 | tr '\r' '\n' \
            | sed -n 's/^Progress: *\([0-9.]*\)%.*/\1/p'
    }
    for args in "m16_c3000.wav progress.orq -c2000" "m16_c3000.orq -v" "m16_c3000.orq progress.wav -d"; do
        percentages $args -j1 > progress.1
        [ -s progress.1 ] || fail "$args: no progress on a terminal"
        for j in $threads; do
            percentages $args "-j$j" > "progress.$j"
            cmp -s progress.1 "progress.$j" || fail "$args -j$j: progress differs"
        done
    done
fi

# The option itself: a count of 0 ... 1024 after the mode, anything else
# that starts with -j is a usage error.
for option in -j0 -j1 -j1024 -J2 -j08; do
    "$vlx" one_frame.orq "restored$option.wav" -d "$option" < /dev/null 2> /dev/null || fail "$option: refused"
    cmp -s one_frame.wav "restored$option.wav" || fail "$option: restored file differs"
done
for option in -j -jx -j1025 -j-1 -j2x -j99999 "-j 2"; do
    "$vlx" one_frame.orq -v "$option" < /dev/null > out.txt 2> err.txt
    status=$?
    [ "$status" = 255 ] || fail "$option: status $status"
    grep -q "^usage:" err.txt || fail "$option: no usage text"
    grep -q -- "-jN" err.txt || fail "$option: the usage text lacks -j"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "parallel round trips passed"
