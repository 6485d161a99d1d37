# Shared by the plugin's tests: the tools, a private registry, the plugin
# found through GST_PLUGIN_PATH, and helpers that compare audio.
# Sourced with the build folder in $build; defines $vlx, $gen, $check,
# $work (removed at exit), fail, skip, gst, data_of and same_data.
set -euo pipefail
vlx=$build/vlx
gen=$build/vlx_demo_wav
check=$build/gstvlx_check
python=/usr/bin/python3

fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

for tool in gst-launch-1.0 gst-inspect-1.0 timeout; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x "$python" ] || skip "$python is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Under the sanitizers the plugin needs their runtime loaded first, and
# only GStreamer's tools get it: other programs (dd, python) do not run
# under a preloaded sanitizer. GStreamer keeps its registry and caches
# until exit, so leak reports would only be noise.
if [ -n "${GSTVLX_PRELOAD:-}" ]; then
    mkdir "$work/bin"
    for tool in gst-launch-1.0 gst-inspect-1.0 gst-discoverer-1.0; do
        real=$(command -v "$tool") || continue
        printf '#!/bin/sh\nLD_PRELOAD=%s ASAN_OPTIONS=detect_leaks=0 exec %s "$@"\n' \
            "$GSTVLX_PRELOAD" "$real" >"$work/bin/$tool"
        chmod +x "$work/bin/$tool"
    done
    export PATH=$work/bin:$PATH
    export ASAN_OPTIONS=detect_leaks=0
fi

# A registry of this test's own: tests run in parallel, and none may see a
# plugin of an older build.
export GST_REGISTRY=$work/registry.bin
export GST_PLUGIN_PATH=$build/gst
export GST_REGISTRY_FORK=no
unset GST_PLUGIN_PATH_1_0 || true
gst-inspect-1.0 vlxdec >/dev/null 2>&1 || fail "the plugin in $build/gst does not load"

# gst-launch-1.0 with a time-out: a hang is a failure like any other, and
# so is a critical warning, which aborts it.
gst() { G_DEBUG=fatal-criticals timeout 120 gst-launch-1.0 -q "$@"; }

# A pipeline that is to fail, written as for gst-launch-1.0: its errors
# and warnings on standard error as that tool prints them, exit status 1
# for an error. gst-launch-1.0 of GStreamer 1.22 itself now and then
# waits for ever after an error posted while the pipeline prerolls (an
# empty file through decodebin, with no element of this plugin involved,
# does it about once in ten runs on a loaded machine), so these run
# through gstvlx_check, which only waits on the bus. A critical warning
# (a call that GLib or GStreamer refused) aborts it too: failing is to be
# done cleanly.
gst_fail() { G_DEBUG=fatal-criticals timeout 60 "$check" launch "$@"; }

# The sample bytes of the data chunk of WAV file $1, into file $2.
data_of() {
    "$python" - "$1" "$2" <<'PY'
import struct, sys
raw = open(sys.argv[1], 'rb').read()
if raw[:4] != b'RIFF' or raw[8:12] != b'WAVE':
    sys.exit('%s: not a WAV file' % sys.argv[1])
at = 12
while at + 8 <= len(raw):
    name, size = raw[at:at + 4], struct.unpack('<I', raw[at + 4:at + 8])[0]
    if name == b'data':
        open(sys.argv[2], 'wb').write(raw[at + 8:at + 8 + size])
        sys.exit(0)
    at += 8 + size + (size & 1)
sys.exit('%s: no data chunk' % sys.argv[1])
PY
}

# Fails unless WAV files $1 and $2 hold the same samples; $3 names the case.
same_data() {
    data_of "$1" "$work/a.pcm" || fail "$3: $1 is not a WAV file"
    data_of "$2" "$work/b.pcm" || fail "$3: $2 is not a WAV file"
    cmp -s "$work/a.pcm" "$work/b.pcm" ||
        fail "$3: the samples differ ($(stat -c %s "$work/a.pcm") against $(stat -c %s "$work/b.pcm") bytes)"
}
