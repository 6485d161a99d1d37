#!/usr/bin/env bash
# The Debian packages, built from a copy of the source tree with
# dpkg-buildpackage, checked by lintian, installed into this machine with
# dpkg -i, used as a user would (both programs, vlxmeta, the examples built
# against the installed libraries with pkg-config and with a C-only CMake
# project, the Python modules and the GStreamer plugin where they were
# built), then removed with dpkg -r, leaving nothing behind.
# Usage: debian_packages.sh SOURCE_DIR
set -euo pipefail
src=$1
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || skip "not root: dpkg -i needs it"
for tool in dpkg-buildpackage dh lintian cc pkg-config cmake /usr/bin/python3; do
    command -v "$tool" >/dev/null || skip "$tool not installed"
done
packages=(qelp vlx libqelp1 libqelp-dev libvlx1 libvlx-dev)
[ -f "$src/python/CMakeLists.txt" ] && packages+=(python3-qelp python3-vlx)
[ -f "$src/gst/CMakeLists.txt" ] && packages+=(gstreamer1.0-vlx)
# A machine that has these packages already is not ours to change.
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        skip "$package is installed already"
    fi
done

work=$(mktemp -d)
installed=()
cleanup() {
    if [ ${#installed[@]} -gt 0 ]; then
        dpkg -r "${installed[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# dpkg-buildpackage writes its packages into the parent folder, so the tree
# is copied first: the files git knows, or everything but build folders.
mkdir "$work/src"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        (cd "$src" && tar --null -T - -cf -) | tar -xf - -C "$work/src"
else
    tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$work/src"
fi
(cd "$work/src" && dpkg-buildpackage -us -uc -b "-j${JOBS:-2}") >"$work/build.log" 2>&1 ||
    { tail -50 "$work/build.log"; fail "dpkg-buildpackage"; }
grep -q 'smoke test ok' "$work/build.log" || fail "the package build ran no smoke test"

# Each package, with the files a user looks for in it.
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
declare -A holds=(
    [qelp]="./usr/bin/qelp ./usr/share/man/man1/qelp.1.gz ./usr/share/bash-completion/completions/qelp ./usr/share/mime/packages/qelp.xml"
    [vlx]="./usr/bin/vlx ./usr/bin/vlxmeta ./usr/share/man/man1/vlxmeta.1.gz ./usr/share/bash-completion/completions/vlxmeta ./usr/share/mime/packages/vlx.xml"
    [libqelp1]="./usr/lib/$arch/libqelp.so.1"
    [libqelp-dev]="./usr/include/qelp.h ./usr/lib/$arch/libqelp.a ./usr/lib/$arch/libqelp.so ./usr/lib/$arch/pkgconfig/qelp.pc ./usr/lib/$arch/cmake/qelp/qelpConfig.cmake"
    [libvlx1]="./usr/lib/$arch/libvlx.so.1"
    [libvlx-dev]="./usr/include/vlx.h ./usr/lib/$arch/libvlx.a ./usr/lib/$arch/libvlx.so ./usr/lib/$arch/pkgconfig/vlx.pc ./usr/lib/$arch/cmake/vlx/vlxTargets.cmake"
    [python3-qelp]="./usr/lib/python3/dist-packages/qelp/"
    [python3-vlx]="./usr/lib/python3/dist-packages/vlx/"
    [gstreamer1.0-vlx]="./usr/lib/$arch/gstreamer-1.0/libgstvlx.so"
)
debs=()
for package in "${packages[@]}"; do
    deb=$(ls "$work/${package}_${version}_"*.deb 2>/dev/null || true)
    [ -n "$deb" ] || fail "no package $package"
    debs+=("$deb")
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for path in ${holds[$package]}; do
        grep -qxF -- "$path" <<<"$contents" || fail "$package does not hold $path"
    done
done
lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }

installed=("${packages[@]}")
dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
cd "$work"

# The programs, on their own and with each other.
/usr/bin/qelp "$src/samples/log.txt" log.qlp </dev/null || fail "installed qelp"
/usr/bin/qelp -d log.qlp log.back </dev/null && cmp -s "$src/samples/log.txt" log.back || fail "qelp -d"
/usr/bin/python3 - <<'PY'
import math, wave
with wave.open("tone.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(int(12000 * math.sin(i / 9.0)).to_bytes(2, "little", signed=True) * 2
                           for i in range(50001)))
PY
/usr/bin/vlx tone.wav tone.orq -c2000 </dev/null >/dev/null || fail "installed vlx -c2000"
/usr/bin/vlx tone.orq tone.back.wav -d </dev/null >/dev/null && cmp -s tone.wav tone.back.wav || fail "vlx -d"
/usr/bin/vlxmeta --set Title=Tone tone.orq || fail "installed vlxmeta --set"
info=$(/usr/bin/vlxmeta --info --script tone.orq) || fail "installed vlxmeta --info"
grep -qx samples=50001 <<<"$info" && grep -qx tag=extensible <<<"$info" || fail "vlxmeta --info: $info"
man -w vlxmeta >/dev/null 2>&1 || fail "man vlxmeta not found"
# The file kinds reached the system's MIME database through its trigger.
grep -qxF '50:audio/x-vlx:*.orq' /usr/share/mime/globs2 || fail "audio/x-vlx not in the MIME database"
grep -qxF '50:application/x-qelp:*.qlp' /usr/share/mime/globs2 || fail "application/x-qelp not in the MIME database"

# The examples against the installed libraries: with pkg-config, shared
# and static, and from a CMake project whose only language is C.
# shellcheck disable=SC2046
cc -o vlx_info "$src/examples/vlx_info.c" $(pkg-config --cflags --libs vlx) || fail "building vlx_info"
grep -qE "libvlx\.so\.1 => (/usr)?/lib/$arch/libvlx\.so\.1" <<<"$(ldd ./vlx_info)" || fail "vlx_info: not the installed library"
./vlx_info tone.orq | grep -qx 'total blocks: 50001' || fail "vlx_info"
# shellcheck disable=SC2046
cc -static-libgcc -o qelp_file "$src/examples/qelp_file.c" $(pkg-config --static --cflags qelp) \
    "/usr/lib/$arch/libqelp.a" $(pkg-config --static --libs-only-l qelp | sed 's/-lqelp//') ||
    fail "building qelp_file against libqelp.a"
./qelp_file "$src/samples/log.txt" lib.qlp && cmp -s log.qlp lib.qlp || fail "static qelp_file: other bytes"
cmake -S "$src/tests/consumer" -B consumer -DEXAMPLES="$src/examples" >consumer.log 2>&1 &&
    cmake --build consumer >>consumer.log 2>&1 || { cat consumer.log; fail "the CMake project"; }
./consumer/vlx_file_static tone.wav static.orq 2000 2>/dev/null || fail "static vlx_file"
/usr/bin/vlx tone.wav plain.orq -c2000 </dev/null >/dev/null
cmp -s plain.orq static.orq || fail "static vlx_file: other bytes than vlx"

if [[ " ${packages[*]} " == *" python3-qelp "* ]]; then
    (cd / && /usr/bin/python3 -c 'import qelp, vlx; print(qelp.__file__); print(vlx.__file__)') >py.log 2>&1 ||
        { cat py.log; fail "importing the installed Python modules"; }
    grep -q '^/usr/lib/python3/dist-packages/qelp/' py.log && grep -q '^/usr/lib/python3/dist-packages/vlx/' py.log ||
        fail "the Python modules came from elsewhere: $(cat py.log)"
    # Used as well: the modules write and read the installed programs' files.
    /usr/bin/python3 - "$src/samples/log.txt" >>py.log 2>&1 <<'PY' || { cat py.log; fail "using the installed Python modules"; }
import sys, wave
import numpy, qelp, vlx
data = open(sys.argv[1], "rb").read()
assert qelp.compress(data) == open("log.qlp", "rb").read(), "qelp.compress: other bytes than qelp"
assert qelp.decompress(open("log.qlp", "rb").read()) == data, "qelp.decompress"
samples, rate = vlx.read("tone.orq", dtype="int16")
with wave.open("tone.wav", "rb") as w:
    pcm = numpy.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, 2)
assert rate == 44100 and (samples == pcm).all(), "vlx.read: other samples than the WAV file"
vlx.write("py.orq", pcm, 44100, level=2000)
PY
    cmp -s py.orq plain.orq || fail "vlx.write: other bytes than vlx -c2000"
fi
if [[ " ${packages[*]} " == *" gstreamer1.0-vlx "* ]] && command -v gst-inspect-1.0 >/dev/null; then
    # A registry of its own, so that no cached entry of another build
    # answers; the plugin by its name, with its features (/lib is /usr/lib
    # on a merged system).
    GST_REGISTRY=$work/registry.bin GST_PLUGIN_PATH='' gst-inspect-1.0 vlx >gst.log 2>&1 ||
        { cat gst.log; fail "gst-inspect-1.0 vlx"; }
    grep -qE "Filename +(/usr)?/lib/$arch/gstreamer-1.0/libgstvlx.so$" gst.log ||
        { cat gst.log; fail "the vlx plugin from elsewhere"; }
    for feature in vlxdec vlxenc; do
        grep -qE "^ +$feature: " gst.log || { cat gst.log; fail "the vlx plugin without $feature"; }
    done
fi

# Removal: every file goes, and the MIME database forgets the kinds.
dpkg -r "${packages[@]}" >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
installed=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' &&
        fail "$package still installed"
done
for path in /usr/bin/qelp /usr/bin/vlx /usr/bin/vlxmeta /usr/include/vlx.h "/usr/lib/$arch/libvlx.so.1" \
            /usr/share/mime/packages/vlx.xml /usr/share/bash-completion/completions/qelp; do
    [ ! -e "$path" ] || fail "$path left after dpkg -r"
done
grep -qF 'audio/x-vlx' /usr/share/mime/globs2 && fail "audio/x-vlx left in the MIME database"
echo "debian packages ok: ${packages[*]}"
