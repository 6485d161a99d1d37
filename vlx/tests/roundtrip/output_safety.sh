#!/usr/bin/env bash
# What the console program leaves on disk: an output that is also an input
# is refused before anything is written; a failed or interrupted run leaves
# no new file and an existing one as it was; symbolic links, file modes and
# outputs that are not files behave as for a plain write; two runs into one
# name leave one whole file; "-" works in every position of every mode;
# read-only inputs are accepted; a link file whose image is a FIFO is
# refused instead of hanging.
# Usage: output_safety.sh VLX_BINARY SAMPLES_DIR
set -uo pipefail
vlx=$1
gen=$(dirname "$vlx")/vlx_demo_wav
[ -x "$gen" ] || { echo "missing $gen"; exit 1; }
work=$(mktemp -d)
trap 'exec 3>&- 4>&- 2>/dev/null; rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=97"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=98:halt_on_error=1"
# Spooled copies of standard input and output live here; they must never
# outlast a run.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Exit statuses: the codes' low 8 bits.
invalid_input=234 invalid_output=235 read_error=232 checksum=241

expect_status() {  # label expected actual
    [ "$3" = "$2" ] || fail "$1: status $3 (want $2): $(tr -d "\0" < err 2> /dev/null | head -c 300)"
}

# The entries of folder $1 (hidden ones included), one line, sorted.
entries() { (cd "$1" && LC_ALL=C ls -A | tr '\n' ' '); }

expect_entries() {  # label folder expected-list
    local got
    got=$(entries "$2")
    [ "$got" = "$3" ] || fail "$1: folder holds '$got' (want '$3')"
}

# A 32-bit field of a file, little-endian.
field32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

"$gen" in.wav --bits 16 --channels 2 --blocks 60000 --trailer 3
"$gen" long.wav --bits 16 --channels 2 --blocks 1500000 --seed 5
"$gen" other.wav --bits 16 --channels 2 --blocks 1500000 --seed 6
"$vlx" in.wav in.orq -c2000 2> /dev/null || { echo "FAIL cannot compress the test file"; exit 1; }
"$vlx" in.orq in.n3000.orq -n3000 2> /dev/null || { echo "FAIL cannot convert the test file"; exit 1; }
printf "[Vorlap's Audio Image Link File]\r\nImage File=in.orq\r\nStart Block=0\r\nFinish Block=60000\r\n" > cd.orl

# ---- 1. Output and input are one file -------------------------------------
# Each row: mode, the input, how the output names it. The file is restored
# from a copy before each row; it must come through unchanged, with nothing
# beside it.
same_file_row() {  # label mode input output-spelling
    local label=$1 mode=$2 input=$3 spelling=$4 output
    rm -rf same && mkdir same
    cp "$input" same/"$input"
    [ "$input" = cd.orl ] && cp in.orq same/in.orq
    local victim=$input
    [ "$spelling" = image ] && victim=in.orq
    cp same/"$victim" victim.copy
    case $spelling in
        name | image) output=same/$victim ;;
        dot) output=same/./$victim ;;
        hard) ln same/"$victim" same/hard && output=same/hard ;;
        soft) ln -s "$victim" same/soft && output=same/soft ;;
    esac
    local before
    before=$(entries same)
    "$vlx" same/"$input" "$output" "$mode" > /dev/null 2> err < /dev/null
    local status=$?
    if [ "$mode" = -v ]; then
        expect_status "$label" 0 $status
    else
        expect_status "$label" $invalid_output $status
        grep -q "Error: 1003: invalid output file" err || fail "$label: message"
    fi
    cmp -s same/"$victim" victim.copy || fail "$label: the input was changed"
    expect_entries "$label" same "$before"
}
for spelling in name dot hard soft; do
    same_file_row "compress, output $spelling" -c2000 in.wav $spelling
    same_file_row "decompress, output $spelling" -d in.orq $spelling
    same_file_row "convert, output $spelling" -n3000 in.orq $spelling
    same_file_row "verify, output $spelling" -v in.orq $spelling
    same_file_row "decompress a link, output $spelling" -d cd.orl $spelling
    same_file_row "convert a link, output $spelling" -n3000 cd.orl $spelling
done
same_file_row "decompress a link into its image" -d cd.orl image
same_file_row "convert a link into its image" -n3000 cd.orl image
same_file_row "verify a link, output its image" -v cd.orl image

# ---- 2. Failures leave no new file and an existing one as it was ----------
# A WAV shorter than its data chunk fails with a read error; a compressed
# file with one byte of its frame changed fails its checksum.
head -c 100000 in.wav > short.wav
cp in.orq bad.orq
printf '\x5a' | dd of=bad.orq bs=1 seek=2000 conv=notrunc status=none
failure_row() {  # label input mode expected-status existing(yes/no)
    rm -rf fail && mkdir fail
    [ "$5" = yes ] && echo "an older output" > fail/out
    local before
    before=$(entries fail)
    "$vlx" "$2" fail/out "$3" > /dev/null 2> err < /dev/null
    expect_status "$1" "$4" $?
    if [ "$5" = yes ]; then
        [ "$(cat fail/out)" = "an older output" ] || fail "$1: the existing output was changed"
    fi
    expect_entries "$1" fail "$before"
}
for existing in no yes; do
    failure_row "compress a short WAV, existing output: $existing" short.wav -c2000 $read_error $existing
    failure_row "decompress a damaged file, existing output: $existing" bad.orq -d $checksum $existing
    failure_row "convert a damaged file, existing output: $existing" bad.orq -n3000 $checksum $existing
done

# ---- 3. Signals during a compression --------------------------------------
# The WAV comes through a FIFO that the test holds open. Once more than a
# pipe's worth of audio has been taken, the run has its temporary output;
# it then waits for the rest, for ever, until the signal comes.
set -m  # background runs must not start with SIGINT ignored
signal_row() {  # signal existing(yes/no)
    local label="$1 during a compression, existing output: $2"
    rm -rf sig && mkdir sig
    mkfifo sig.fifo
    [ "$2" = yes ] && echo "an older output" > sig/out.orq
    local before
    before=$(entries sig)
    "$vlx" - sig/out.orq -c2000 < sig.fifo > /dev/null 2> err &
    local pid=$!
    exec 3> sig.fifo
    head -c 3000000 long.wav >&3
    case $(entries sig) in
        *.out.orq.*) ;;
        *) fail "$label: no temporary output while running: $(entries sig)" ;;
    esac
    kill -s "$1" $pid
    wait $pid
    local status=$?
    exec 3>&-
    rm -f sig.fifo
    expect_status "$label" $((128 + $(kill -l "$1"))) $status
    if [ "$2" = yes ]; then
        [ "$(cat sig/out.orq)" = "an older output" ] || fail "$label: the existing output was changed"
    fi
    expect_entries "$label" sig "$before"
}
for existing in no yes; do
    for signal in INT TERM HUP; do
        signal_row $signal $existing
    done
done
set +m

# ---- 4. Two runs into one name at once -------------------------------------
# Both have opened their output before either has its audio in full, so
# their writes overlap; each must still end with a whole file.
mkdir twice
mkfifo a.fifo b.fifo
"$vlx" - twice/out.orq -c2000 < a.fifo > /dev/null 2> err.a &
pid_a=$!
"$vlx" - twice/out.orq -c2000 < b.fifo > /dev/null 2> err.b &
pid_b=$!
exec 3> a.fifo 4> b.fifo
head -c 3000000 long.wav >&3
head -c 3000000 other.wav >&4
tail -c +3000001 long.wav >&3
tail -c +3000001 other.wav >&4
exec 3>&- 4>&-
wait $pid_a
expect_status "first of two runs" 0 $?
wait $pid_b
expect_status "second of two runs" 0 $?
expect_entries "two runs" twice "out.orq "
"$vlx" twice/out.orq twice.wav -d 2> err
expect_status "decompress what two runs left" 0 $?
cmp -s twice.wav long.wav || cmp -s twice.wav other.wav || fail "two runs left neither file"
rm -f a.fifo b.fifo twice.wav

# ---- 5. Links, modes, outputs that are not files ---------------------------
mkdir links
echo old > links/target.orq
chmod 640 links/target.orq
ln -s target.orq links/link.orq
"$vlx" in.wav links/link.orq -c2000 2> err
expect_status "compress through a symbolic link" 0 $?
[ -L links/link.orq ] || fail "the symbolic link was replaced"
cmp -s links/target.orq in.orq || fail "the link's target was not written"
[ "$(stat -c %a links/target.orq)" = 640 ] || fail "the replaced file's mode: $(stat -c %a links/target.orq)"
ln -s missing.wav links/dangling.wav
"$vlx" in.orq links/dangling.wav -d 2> err
expect_status "decompress through a dangling link" 0 $?
cmp -s links/missing.wav in.wav || fail "the dangling link's target was not created"
expect_entries "links" links "dangling.wav link.orq missing.wav target.orq "
for mask in 022 077 002; do
    rm -f fresh.wav
    (umask $mask && "$vlx" in.orq fresh.wav -d 2> err)
    want=$(printf '%o' $((0666 & ~8#$mask)))
    [ "$(stat -c %a fresh.wav)" = "$want" ] || fail "umask $mask: new file mode $(stat -c %a fresh.wav), want $want"
done
# A compressed file for a FIFO or a device is finished aside first, as for
# standard output; a WAV file goes straight through.
fifo_row() {  # label expected-file input mode
    mkfifo out.fifo
    cat out.fifo > from_fifo &
    local reader=$!
    "$vlx" "$3" out.fifo "$4" 2> err
    expect_status "$1 into a FIFO" 0 $?
    wait $reader
    cmp -s from_fifo "$2" || fail "$1 into a FIFO: bytes differ"
    [ -p out.fifo ] || fail "$1 into a FIFO: the FIFO was replaced"
    rm -f out.fifo from_fifo
    "$vlx" "$3" /dev/null "$4" 2> err
    expect_status "$1 into /dev/null" 0 $?
}
fifo_row "compress" in.orq in.wav -c2000
fifo_row "decompress" in.wav in.orq -d
fifo_row "convert" in.n3000.orq in.orq -n3000

# ---- 6. "-" in every position -----------------------------------------------
# Pipes on both sides (cat), against the same runs on names.
"$gen" plain.wav --bits 16 --channels 2 --blocks 50000 --seed 8
cat plain.wav | "$vlx" - plain.orq -c2000 2> err || fail "compress from a pipe"
"$vlx" plain.orq plain.n3000.orq -n3000 2> err || fail "convert by name"
dash_row() {  # label expected-file command...
    local label=$1 expected=$2
    shift 2
    bash -c "$*" > dash.out 2> err < /dev/null
    expect_status "$label" 0 $?
    cmp -s dash.out "$expected" || fail "$label: bytes differ"
}
dash_row "compress to -" in.orq "'$vlx' in.wav - -c2000 | cat"
dash_row "compress - to -" plain.orq "cat plain.wav | '$vlx' - - -c2000 | cat"
dash_row "compress to -, decompress -" in.wav "'$vlx' in.wav - -c2000 | '$vlx' - - -d | cat"
dash_row "decompress - to a name" in.wav "cat in.orq | '$vlx' - dash.wav -d && cat dash.wav"
dash_row "decompress to -" in.wav "'$vlx' in.orq - -d | cat"
dash_row "decompress - to -" in.wav "cat in.orq | '$vlx' - - -d | cat"
dash_row "verify -" /dev/null "cat in.orq | '$vlx' - -v"
dash_row "convert - to a name" in.n3000.orq "cat in.orq | '$vlx' - dash.orq -n3000 && cat dash.orq"
dash_row "convert to -" in.n3000.orq "'$vlx' in.orq - -n3000 | cat"
dash_row "convert - to -" plain.n3000.orq "cat plain.orq | '$vlx' - - -n3000 | cat"
dash_row "compress to -, convert - to -" in.n3000.orq "'$vlx' in.wav - -c2000 | '$vlx' - - -n3000 | cat"
cat bad.orq | "$vlx" - -v > /dev/null 2> err
expect_status "verify a damaged file from -" $checksum $?
printf 'not a compressed file' | "$vlx" - dash.wav -d > /dev/null 2> err
expect_status "decompress text from -" $invalid_input $?
expect_entries "spooled copies" "$TMPDIR" ""

# ---- 7. Read-only inputs ----------------------------------------------------
# Root may write a 0444 file, so as root the runs go through an
# unprivileged user.
mkdir ro ro/out
cp in.wav in.orq cd.orl ro/
# A link file's own tag (here an ID3v1 block) goes into a conversion.
{ printf 'TAG'; head -c 125 /dev/zero | tr '\0' 'x'; } > id3.bin
cat cd.orl id3.bin > ro/tagged.orl
chmod 444 ro/in.wav ro/in.orq ro/cd.orl ro/tagged.orl
chmod 755 "$work" ro
chmod 777 ro/out
as_reader=()
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv > /dev/null &&
        setpriv --reuid=65534 --regid=65534 --clear-groups true 2> /dev/null; then
        as_reader=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    else
        echo "SKIP read-only inputs: running as root without setpriv"
        as_reader=(skip)
    fi
fi
if [ "${as_reader[0]:-}" != skip ]; then
    ro_row() {  # label expected-file input output mode
        "${as_reader[@]}" "$vlx" "$3" "$4" "$5" > /dev/null 2> err < /dev/null
        expect_status "read-only input: $1" 0 $?
        [ "$2" = - ] || cmp -s "$4" "$2" || fail "read-only input: $1: bytes differ"
    }
    ro_row "compress" in.orq ro/in.wav ro/out/c.orq -c2000
    ro_row "decompress" in.wav ro/in.orq ro/out/d.wav -d
    ro_row "verify" - ro/in.orq ro/out/ignored.wav -v
    ro_row "convert" in.n3000.orq ro/in.orq ro/out/n.orq -n3000
    ro_row "decompress a link" in.wav ro/cd.orl ro/out/l.wav -d
    ro_row "convert a link with a tag" - ro/tagged.orl ro/out/t.orq -n3000
    tail -c 128 ro/out/t.orq | cmp -s - id3.bin || fail "read-only input: the link file's tag was lost"
    # An output the user may not write is not replaced behind its back.
    echo locked > ro/out/locked
    chmod 444 ro/out/locked
    for row in "in.wav -c2000 $invalid_output" "in.orq -d 255" "in.orq -n3000 $invalid_output"; do
        set -- $row
        "${as_reader[@]}" "$vlx" ro/$1 ro/out/locked $2 > /dev/null 2> err < /dev/null
        expect_status "read-only output, $2" $3 $?
        [ "$(cat ro/out/locked)" = locked ] || fail "read-only output, $2: it was changed"
    done
    rm -f ro/out/locked
    # A folder that takes no new file: the writable file is written in place.
    mkdir ro/fixed
    echo old > ro/fixed/out.wav
    chmod 666 ro/fixed/out.wav
    chmod 555 ro/fixed
    ro_row "decompress into a folder that takes no new file" in.wav ro/in.orq ro/fixed/out.wav -d
    expect_entries "a folder that takes no new file" ro/fixed "out.wav "
    chmod 755 ro/fixed
fi
chmod -R u+w ro

# ---- 8. A link file whose image is a FIFO ----------------------------------
mkfifo pipe.orq
printf "[Vorlap's Audio Image Link File]\r\nImage File=pipe.orq\r\nStart Block=0\r\nFinish Block=10\r\n" > fifo.orl
for mode in -v -d -n3000; do
    "$vlx" fifo.orl fifo.out $mode > /dev/null 2> err < /dev/null
    expect_status "link to a FIFO, $mode" $invalid_input $?
done
[ -e fifo.out ] && fail "link to a FIFO: an output was left"

if [ $failures -ne 0 ]; then
    echo "$failures output safety cases failed"
    exit 1
fi
echo "all output safety cases passed"
