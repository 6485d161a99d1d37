#!/usr/bin/env bash
# Damaged, cut, empty and forged files through decodebin: an error on the
# bus and a plain failure of the pipeline, never a crash or a hang. A
# frame that fails its checksum is named in the error, or with
# conceal-damage=true in a warning, with silence in its place and every
# other frame intact. Streams pushed from a pipe or from an HTTP server
# without ranges are gathered and decoded, and refused with a clear error
# past the gather limit.
# Usage: damaged.sh BUILD_DIR
build=$1
. "$(dirname "$0")/gst_common.sh"

"$gen" good.wav --bits 16 --channels 2 --blocks 700000
"$vlx" good.wav good.orq -c2000 >/dev/null 2>&1 || fail "vlx -c2000"
size=$(stat -c %s good.orq)
field32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# The seek table follows the 40 header bytes and the 44 of the WAV header.
frame1=$(field32 good.orq 88)
frame2=$(field32 good.orq 92)

# Writes byte value $3 at offset $2 of a copy of good.orq named $1.
patch() {
    cp good.orq "$1"
    printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

: >empty.orq
head -c 40 good.orq >header.orq
head -c 100 good.orq >table.orq
head -c $((size / 2)) good.orq >half.orq
head -c $((frame1 + 10)) good.orq >frame.orq
head -c $((size - 100)) good.orq >last.orq
{ printf 'VLX '; head -c 20000 /dev/urandom; } >forged.orq
{ head -c 40 good.orq; head -c 50000 /dev/urandom; } >noise.orq
patch frames.orq 24 255            # total frames: 255
patch channels.orq 10 3            # three channels
patch bits.orq 8 31                # 8 and 24 bits at once
patch level.orq 7 100              # level 25600
patch residual1.orq $((frame1 + 5000)) 0
patch residual2.orq $((frame2 + 777)) 255

# file
broken=(empty header table half frame last forged noise frames channels bits level
        residual1 residual2)
for name in "${broken[@]}"; do
    status=0
    out=$(gst_fail filesrc location="$name.orq" ! decodebin ! audioconvert ! fakesink 2>&1) ||
        status=$?
    [ "$status" = 1 ] || { echo "$out"; fail "$name: exit status $status, not a plain failure"; }
    grep -q "^ERROR: from element" <<<"$out" || { echo "$out"; fail "$name: no error on the bus"; }
done

# The frame that failed is named, and concealed on request.
out=$(gst_fail filesrc location=residual1.orq ! vlxdec ! fakesink 2>&1) &&
    fail "residual1: no error"
grep -q "Frame 2 of 3 of the compressed audio is damaged" <<<"$out" ||
    { echo "$out"; fail "residual1: the error does not name frame 2"; }
out=$(gst filesrc location=residual1.orq ! vlxdec conceal-damage=true ! wavenc ! \
      filesink location=concealed.wav 2>&1) || { echo "$out"; fail "residual1: concealing failed"; }
out=$(timeout 60 gst-launch-1.0 filesrc location=residual1.orq ! vlxdec conceal-damage=true ! \
      fakesink 2>&1) || { echo "$out"; fail "residual1: concealing failed"; }
grep -q "WARNING: from element .*Frame 2 of 3 .*plays as silence" <<<"$out" ||
    { echo "$out"; fail "residual1: no warning"; }
data_of good.wav good.pcm
data_of concealed.wav concealed.pcm
"$python" - good.pcm concealed.pcm <<'PY' || fail "residual1: the concealed decode is wrong"
import sys
good, got = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
frame = 294912 * 4
assert len(got) == len(good), 'length %d, not %d' % (len(got), len(good))
assert got[:frame] == good[:frame], 'frame 1 changed'
assert got[frame:2 * frame] == bytes(frame), 'frame 2 is not silence'
assert got[2 * frame:] == good[2 * frame:], 'frame 3 changed'
PY

# Pushed from a pipe (fdsrc would read a file by offset): gathered in
# memory up to the limit and decoded, or refused past it; what is gathered
# is checked as a file is.
# file|elements|expected error (=: decoded to the samples of good.wav;
# empty: any error)
pushed=(
    "good.orq|decodebin ! audioconvert|="
    "good.orq|vlxdec gather-limit=$size|="
    "good.orq|vlxdec gather-limit=$((size - 1))|need random access"
    "good.orq|vlxdec gather-limit=100000|need random access"
    "empty.orq|vlxdec|Not a readable compressed audio file"
    "table.orq|vlxdec|Not a readable compressed audio file"
    "half.orq|decodebin|"
    "residual1.orq|vlxdec|Frame 2 of 3 of the compressed audio is damaged"
)
for row in "${pushed[@]}"; do
    IFS='|' read -r file elements message <<<"$row"
    case=$(printf '%s through %s' "$file" "$elements")
    # shellcheck disable=SC2086
    if [ "$message" = = ]; then
        out=$(cat "$file" | gst fdsrc fd=0 ! $elements ! wavenc ! filesink location=pushed.wav 2>&1) ||
            { echo "$out"; fail "$case: not decoded"; }
        same_data good.wav pushed.wav "$case"
        continue
    fi
    status=0
    # shellcheck disable=SC2086
    out=$(cat "$file" | gst_fail fdsrc fd=0 ! $elements ! fakesink 2>&1) || status=$?
    [ "$status" = 1 ] || { echo "$out"; fail "$case: exit status $status, not a plain failure"; }
    grep -q "^ERROR: from element .*$message" <<<"$out" || { echo "$out"; fail "$case: no error '$message'"; }
done

# An HTTP server that knows no ranges (Python's own) cannot be read by
# offset either: gathered and decoded, or refused past the limit.
http=skipped
if gst-inspect-1.0 souphttpsrc >/dev/null 2>&1; then
    "$python" - <<'PY' &
import functools, http.server
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory='.')
handler.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
with open('port.tmp', 'w') as out:
    out.write(str(server.server_address[1]))
__import__('os').rename('port.tmp', 'port')
server.serve_forever()
PY
    server=$!
    trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
    for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
    [ -s port ] || fail "the HTTP server did not start"
    url=http://127.0.0.1:$(cat port)/good.orq
    unset http_proxy HTTP_PROXY
    gst souphttpsrc location="$url" ! decodebin ! audioconvert ! wavenc ! filesink location=http.wav ||
        fail "over HTTP: not decoded"
    same_data good.wav http.wav "over HTTP"
    status=0
    out=$(gst_fail souphttpsrc location="$url" ! vlxdec gather-limit=100000 ! fakesink 2>&1) || status=$?
    [ "$status" = 1 ] || { echo "$out"; fail "over HTTP past the limit: exit status $status"; }
    grep -q "^ERROR: from element .*need random access" <<<"$out" ||
        { echo "$out"; fail "over HTTP past the limit: no clear error"; }
    http=checked
fi
echo "ok: ${#broken[@]} broken files, concealment, ${#pushed[@]} pushed streams, HTTP $http"
