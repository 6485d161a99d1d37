#!/usr/bin/env bash
# The console program against failing inputs and outputs and a compressed
# file cut at every byte. Each run must end with the status its error code
# gives (the code's low 8 bits) and never touch its input; a cut file must
# end with one of the codes of an unreadable or damaged file, never with a
# crash or a sanitizer report.
# Usage: fault_console.sh VLX_BINARY SAMPLES_DIR
set -uo pipefail
vlx=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=97"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=98:halt_on_error=1"
failures=0

# Exit statuses of the codes: -1, 1000, 1001, 1002, 1003, 1009.
undefined=255 read_error=232 write_error=233 invalid_input=234 invalid_output=235 checksum=241

expect() {  # label expected_status status
    if [ "$3" != "$2" ]; then
        echo "FAIL $1: status $3 (want $2): $(tr -d '\0' < "$work/err" | head -c 300)"
        failures=$((failures + 1))
    fi
}

# A small WAV file (200 blocks of 16-bit stereo) written byte by byte.
{
    printf 'RIFF\x44\x03\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00'
    printf '\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00data\x20\x03\x00\x00'
    for ((i = 0; i < 200; i++)); do printf "\\$(printf '%03o' $((i % 97)))\\001\\$(printf '%03o' $((i * 7 % 251)))\\376"; done
} > "$work/in.wav"
"$vlx" "$work/in.wav" "$work/in.orq" -c2000 2> /dev/null || { echo "FAIL cannot compress the test file"; exit 1; }
cp "$work/in.wav" "$work/in.wav.copy"
cp "$work/in.orq" "$work/in.orq.copy"
mkdir "$work/folder"
ln -s "$work/gone" "$work/dangling"

# With standard output closed, output "-" fails; the input stays intact.
# (A compressed file is finished aside first: its copy to standard output
# is what fails.)
"$vlx" "$work/in.wav" - -c2000 >&- 2> "$work/err"
expect "compress to closed stdout" $write_error $?
"$vlx" "$work/in.orq" - -d >&- 2> "$work/err"
expect "decompress to closed stdout" $write_error $?
cmp -s "$work/in.wav" "$work/in.wav.copy" && cmp -s "$work/in.orq" "$work/in.orq.copy" ||
    { echo "FAIL an input file was changed"; failures=$((failures + 1)); }
"$vlx" "$work/in.wav" - -c2000 > /dev/full 2> "$work/err"
expect "compress to a full disk" $write_error $?
"$vlx" "$work/in.orq" - -d > /dev/full 2> "$work/err"
expect "decompress to a full disk" $write_error $?

# Inputs that cannot be read, outputs that cannot be created.
"$vlx" "$work/folder" "$work/x.orq" -c2000 > /dev/null 2> "$work/err"
expect "compress a directory" $undefined $?
grep -q "Input File Not Found" "$work/err" || { echo "FAIL no message for a directory"; failures=$((failures + 1)); }
"$vlx" "$work/dangling" "$work/x.wav" -d > /dev/null 2> "$work/err"
expect "decompress a vanished name" $undefined $?
"$vlx" - "$work/x.wav" -d < "$work/folder" 2> "$work/err"
expect "decompress a directory on stdin" $invalid_input $?
"$vlx" - "$work/x.wav" -d <&- 2> "$work/err"
expect "decompress a closed stdin" $invalid_input $?
"$vlx" - "$work/x.orq" -c2000 < "$work/folder" 2> "$work/err"
expect "compress a directory on stdin" $read_error $?
"$vlx" "$work/in.wav" "$work/folder" -c2000 2> "$work/err"
expect "compress into a directory" $invalid_output $?
"$vlx" "$work/in.orq" "$work/folder" -d 2> "$work/err"
expect "decompress into a directory" $undefined $?

# Every cut of the compressed file. Its only frame is also its last, and
# that frame's CRC is checked too: a cut ends with 0 only when the bytes it
# removed were not needed, and then the restored file is the original.
size=$(stat -c %s "$work/in.orq")
declare -A seen
for ((cut = 0; cut < size; cut++)); do
    head -c "$cut" "$work/in.orq" > "$work/cut.orq"
    for mode in -v -d; do
        "$vlx" "$work/cut.orq" "$work/cut.wav" $mode > /dev/null 2> "$work/err"
        status=$?
        seen[$status]=$((${seen[$status]:-0} + 1))
        case $status in
            0) if [ "$mode" = -d ] && ! cmp -s "$work/cut.wav" "$work/in.wav"; then
                   expect "cut at $cut ($mode) restores the original" "a different file" 0
               fi ;;
            $undefined | $read_error | $invalid_input | $checksum) ;;
            *) expect "cut at $cut ($mode)" "one of the codes" $status ;;
        esac
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures fault cases failed"
    exit 1
fi
summary=""
for status in "${!seen[@]}"; do summary="$summary status $status: ${seen[$status]}"; done
echo "fault cases end with their codes; $((size * 2)) cut files:$summary"
