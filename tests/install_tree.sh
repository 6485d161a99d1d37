#!/usr/bin/env bash
# Installs this build folder into a staging folder (DESTDIR, prefix /usr),
# checks the tree, builds the examples against it with pkg-config alone and
# with a find_package project, compares what they write with the installed
# programs, then uninstalls and checks that nothing is left.
# Usage: install_tree.sh BUILD_DIR SOURCE_DIR CC CFLAGS CMAKE LIBDIR LIBRARIES
#   CFLAGS: what consumers of this build need (-m32, sanitizers), may be "";
#   LIBDIR: the library folder under the prefix; LIBRARIES: "vlx" or "vlx qelp".
set -euo pipefail
# Tests read whole outputs into variables: a grep -q that stops reading early
# would fail a pipeline under pipefail.
build=$1 src=$2 cc=$3 cflags=$4 cmake=$5 libdir=$6 libraries=$7
work=$(mktemp -d)
# The install writes the build folder's manifest; the user's own stays.
saved=
if [ -f "$build/install_manifest.txt" ]; then
    saved=$work/saved_manifest
    cp "$build/install_manifest.txt" "$saved"
fi
restore() {
    if [ -n "$saved" ]; then cp "$saved" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
    rm -rf "$work"
}
trap restore EXIT
fail() { echo "FAIL: $*"; exit 1; }
has() { [[ " $libraries " == *" $1 "* ]]; }

stage=$work/stage
usr=$stage/usr
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log"; fail "install"; }
cp "$build/install_manifest.txt" "$work/manifest"

# The tree: programs, pages, headers, both libraries, pkg-config files and
# package configurations.
expected=(bin/vlx share/man/man1/vlx.1 include/vlx.h
          "$libdir/libvlx.a" "$libdir/libvlx.so" "$libdir/libvlx.so.1" "$libdir/libvlx.so.1.0.0"
          "$libdir/pkgconfig/vlx.pc" "$libdir/cmake/vlx/vlxConfig.cmake"
          "$libdir/cmake/vlx/vlxConfigVersion.cmake" "$libdir/cmake/vlx/vlxTargets.cmake")
[ -x "$build/qelp" ] && expected+=(bin/qelp share/man/man1/qelp.1)
[ -x "$build/vlxmeta" ] && expected+=(bin/vlxmeta share/man/man1/vlxmeta.1
                                      share/bash-completion/completions/vlxmeta)
expected+=(share/mime/packages/vlx.xml share/mime/packages/qelp.xml share/bash-completion/completions/vlx)
[ -x "$build/qelp" ] && expected+=(share/bash-completion/completions/qelp)
has qelp && expected+=(include/qelp.h "$libdir/libqelp.a" "$libdir/libqelp.so"
                       "$libdir/pkgconfig/qelp.pc" "$libdir/cmake/qelp/qelpConfig.cmake")
for path in "${expected[@]}"; do
    [ -e "$usr/$path" ] || fail "not installed: $path"
done
# Everything lands under the prefix, and every installed file is listed.
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside the prefix"
[ "$(find "$stage" \( -type f -o -type l \) | sort)" = "$(sed "s|^|$stage|" "$work/manifest" | sort -u)" ] ||
    fail "the manifest does not list exactly the installed files"
[ "$(readlink "$usr/$libdir/libvlx.so")" = libvlx.so.1 ] || fail "libvlx.so link"
grep -q 'SONAME *libvlx\.so\.1$' <<<"$(objdump -p "$usr/$libdir/libvlx.so.1.0.0")" || fail "soname"
# The library exports its interface and nothing else.
others=$(nm -D --defined-only "$usr/$libdir/libvlx.so" | awk '$2 ~ /[TDBRVW]/ && $3 !~ /^vlx_/')
[ -z "$others" ] || fail "libvlx.so exports more than vlx_*: $(head -3 <<<"$others")"
# The program carries its codec inside.
grep -q 'NEEDED.*libvlx' <<<"$(objdump -p "$usr/bin/vlx")" && fail "bin/vlx needs libvlx.so"
"$usr/bin/vlx" --version >/dev/null || fail "installed vlx --version"
if [ -x "$usr/bin/vlxmeta" ]; then
    grep -q 'NEEDED.*libvlx' <<<"$(objdump -p "$usr/bin/vlxmeta")" && fail "bin/vlxmeta needs libvlx.so"
    "$usr/bin/vlxmeta" --version >/dev/null || fail "installed vlxmeta --version"
fi

export LD_LIBRARY_PATH=$usr/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
"$build/vlx_demo_wav" "$work/in.wav" --bits 16 --channels 2 --blocks 30001 --trailer 5
cd "$work"

# The libraries a program loads, as its own loader lists them: ldd would
# trace an emulator instead where 32-bit programs run under one.
libraries_of() {
    local loader
    loader=$(readelf -l "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
    "${loader:-ldd}" --list "$1"
}

# pkg-config alone, with the staged folder as its search path: the .pc
# files locate the prefix from where they are.
export PKG_CONFIG_PATH=$usr/$libdir/pkgconfig
unset PKG_CONFIG_SYSROOT_DIR
for example in vlx_file vlx_info; do
    # shellcheck disable=SC2046,SC2086
    "$cc" $cflags -o "pc_$example" "$src/examples/$example.c" $(pkg-config --cflags --libs vlx) ||
        fail "building $example with pkg-config"
    grep -qF "$usr/$libdir/libvlx.so.1" <<<"$(libraries_of "./pc_$example")" ||
        fail "$example: not the staged library"
done
for level in 1000 4000; do
    "$usr/bin/vlx" in.wav "cli$level.orq" "-c$level" </dev/null || fail "vlx -c$level"
    ./pc_vlx_file in.wav "pc$level.orq" "$level" 2>/dev/null || fail "pc_vlx_file $level"
    cmp -s "cli$level.orq" "pc$level.orq" || fail "pkg-config vlx_file -c$level: other bytes"
done
./pc_vlx_info cli4000.orq >pc.info || fail "pc_vlx_info"
grep -qx "level: 4000" pc.info && grep -qx "total blocks: 30001" pc.info || fail "pc_vlx_info: $(cat pc.info)"

if has qelp && [ -f "$src/examples/qelp_file.c" ]; then
    # shellcheck disable=SC2046,SC2086
    "$cc" $cflags -o pc_qelp_file "$src/examples/qelp_file.c" $(pkg-config --cflags --libs qelp) ||
        fail "building qelp_file with pkg-config"
    "$usr/bin/qelp" "$src/samples/log.txt" cli.qlp </dev/null || fail "qelp"
    ./pc_qelp_file "$src/samples/log.txt" pc.qlp || fail "pc_qelp_file"
    cmp -s cli.qlp pc.qlp || fail "pkg-config qelp_file: other bytes"
    ./pc_qelp_file pc.qlp pc.back -d && cmp -s "$src/samples/log.txt" pc.back || fail "qelp_file -d"
    if [ -f "$src/examples/qelp_push.c" ]; then
        # shellcheck disable=SC2046,SC2086
        "$cc" $cflags -o pc_qelp_push "$src/examples/qelp_push.c" $(pkg-config --cflags --libs qelp) ||
            fail "building qelp_push with pkg-config"
        ./pc_qelp_push -j2 < "$src/samples/log.txt" > push.qlp && cmp -s cli.qlp push.qlp ||
            fail "pkg-config qelp_push: other bytes"
        ./pc_qelp_push -d < cli.qlp > push.back && cmp -s "$src/samples/log.txt" push.back ||
            fail "qelp_push -d"
    fi
fi

# A CMake project that finds the staged packages.
"$cmake" -S "$src/tests/consumer" -B consumer -DCMAKE_PREFIX_PATH="$usr" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$cflags" -DEXAMPLES="$src/examples" >consumer.log 2>&1 ||
    { cat consumer.log; fail "configuring the find_package project"; }
"$cmake" --build consumer >>consumer.log 2>&1 || { cat consumer.log; fail "building it"; }
./consumer/vlx_file_static in.wav static.orq 1000 2>/dev/null || fail "static vlx_file"
cmp -s cli1000.orq static.orq || fail "static vlx_file: other bytes"
grep -q 'NEEDED.*libvlx' <<<"$(objdump -p consumer/vlx_file_static)" &&
    fail "static vlx_file needs libvlx.so"
./consumer/vlx_info_shared cli4000.orq >cmake.info || fail "vlx_info from find_package"
cmp -s pc.info cmake.info || fail "the two vlx_info builds disagree"
if [ -x consumer/qelp_file_static ]; then
    ./consumer/qelp_file_static "$src/samples/log.txt" static.qlp && cmp -s cli.qlp static.qlp ||
        fail "static qelp_file"
fi

# Uninstall: every file goes, and in a staging folder every folder with them.
"$cmake" -DMANIFEST="$work/manifest" -DDESTDIR="$stage" -P "$src/cmake/uninstall.cmake" >uninstall.log ||
    { cat uninstall.log; fail "uninstall"; }
left=$(find "$stage" -mindepth 1)
[ -z "$left" ] || fail "left after uninstall: $left"
[ -d "$stage" ] || fail "uninstall removed the staging folder itself"
echo "install tree ok"
