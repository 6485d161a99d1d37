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

# A registry of this test's own: tests run in parallel, and none may see a
# plugin of an older build.
export GST_REGISTRY=$work/registry.bin
export GST_PLUGIN_PATH=$build/gst
export GST_REGISTRY_FORK=no
unset GST_PLUGIN_PATH_1_0 || true
gst-inspect-1.0 vlxdec >/dev/null 2>&1 || fail "the plugin in $build/gst does not load"

# gst-launch-1.0 with a time-out: a hang is a failure like any other.
gst() { timeout 120 gst-launch-1.0 -q "$@"; }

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
