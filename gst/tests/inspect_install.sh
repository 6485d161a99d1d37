#!/usr/bin/env bash
# gst-inspect-1.0 lists the plugin's three features with their ranks, pads
# and properties; the type finder claims the extension; and the plugin
# installed into a staged prefix loads from there on its own, needing no
# library beside it.
# Usage: inspect_install.sh BUILD_DIR PLUGIN_INSTALL_DIR
build=$1
plugin_dir=$2
. "$(dirname "$0")/gst_common.sh"

out=$(gst-inspect-1.0 vlx) || fail "gst-inspect-1.0 vlx"
# pattern
plugin_lines=(
    "^  vlx_typefind: orq\$"
    "^  vlxdec: "
    "^  vlxenc: "
    "3 features:"
    "\\+-- 2 elements"
    "\\+-- 1 typefinders"
)
for line in "${plugin_lines[@]}"; do
    grep -qE "$line" <<<"$out" || { echo "$out"; fail "gst-inspect-1.0 vlx: no '$line'"; }
done

# element pattern
element_lines=(
    "vlxdec Rank +primary"
    "vlxdec SINK template: 'sink'"
    "vlxdec ^ +audio/x-vlx\$"
    "vlxdec SRC template: 'src'"
    "vlxdec format: \\{ \\(string\\)U8, \\(string\\)S16LE, \\(string\\)S24LE \\}"
    "vlxdec Availability: Sometimes"
    "vlxdec ^  threads +:"
    "vlxdec Integer. Range: 0 - 64 Default: 1 *\$"
    "vlxdec ^  conceal-damage +:"
    "vlxdec ^  gather-limit +:"
    "vlxenc SINK template: 'sink'"
    "vlxenc channels: \\[ 1, 2 \\]"
    "vlxenc ^  level +:"
    "vlxenc Integer. Range: 1000 - 6000 Default: 2000"
    "vlxenc ^  threads +:"
    "vlxenc ^  +GstTagSetter\$"
)
for row in "${element_lines[@]}"; do
    element=${row%% *}
    line=${row#* }
    out=$(gst-inspect-1.0 "$element") || fail "gst-inspect-1.0 $element"
    grep -qE "$line" <<<"$out" || { echo "$out"; fail "gst-inspect-1.0 $element: no '$line'"; }
done

# Installed into a staged prefix, the plugin loads from there alone.
cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
case $plugin_dir in
    /*) installed=$work/prefix$plugin_dir ;;
    *) installed=$work/prefix/$plugin_dir ;;
esac
[ -f "$installed/libgstvlx.so" ] || fail "no libgstvlx.so in $installed"
if ldd "$installed/libgstvlx.so" | grep -q "libvlx"; then fail "the plugin needs the shared library"; fi
export GST_PLUGIN_PATH=$installed
export GST_REGISTRY=$work/installed-registry.bin
out=$(gst-inspect-1.0 vlx) || fail "gst-inspect-1.0 vlx from the installed folder"
grep -q "Filename .*$installed/libgstvlx.so" <<<"$out" || { echo "$out"; fail "not the installed plugin"; }
echo "ok: ${#plugin_lines[@]} + ${#element_lines[@]} lines, installed into $plugin_dir"
