#!/usr/bin/env bash
# The shared MIME descriptions: well-formed, compiled by update-mime-database
# into a database of their own, and, where GLib's gio is installed, naming
# real files written by the programs by their content alone (under a name
# that says nothing) and by their name alone (a few bytes of no kind), while a
# near miss stays unnamed.
# Usage: mime_types.sh PACKAGES_DIR QELP VLX WAV_GENERATOR
set -euo pipefail
packages=$1 qelp=$2 vlx=$3 gen=$4
command -v update-mime-database >/dev/null || { echo "SKIP: shared-mime-info not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
if command -v xmllint >/dev/null; then
    xmllint --noout "$packages"/*.xml || fail "not well-formed"
fi
mkdir -p "$work/data/mime/packages"
cp "$packages"/*.xml "$work/data/mime/packages/"
XDG_DATA_HOME=$work/data update-mime-database "$work/data/mime" >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "update-mime-database"; }
# It warns about what it cannot use, but still succeeds.
[ ! -s "$work/update.log" ] || { cat "$work/update.log"; fail "update-mime-database warned"; }
database=$work/data/mime
for row in "application/x-qelp:*.qlp" "audio/x-vlx:*.orq" "audio/x-vlx-link:*.orl"; do
    grep -qxF "50:$row" "$database/globs2" || fail "globs2 has no $row"
    grep -qxF "${row%%:*}" "$database/types" || fail "types has no ${row%%:*}"
done
grep -qxF "audio/x-vlx-link text/plain" "$database/subclasses" || fail "the link is not text"

command -v gio >/dev/null || { echo "mime types ok (gio not installed: content not checked)"; exit 0; }
cd "$work"
printf 'some text\n' >text.in
"$qelp" text.in by-content-1 </dev/null
printf 'QP\n\004\002\013' >by-content-2
"$gen" in.wav --blocks 2000
"$vlx" in.wav by-content-3 -c1000 </dev/null >/dev/null
printf '[Vorlap'"'"'s Audio Image Link File]\r\nImage File=x.orq\r\nStart Block=0\r\nFinish Block=9\r\n' >by-content-4
{ printf 'Start Block=0\r\n'; cat by-content-4; } >by-content-5
printf 'VLY ' >by-content-6
for name in by-name.qlp by-name.orq by-name.orl; do printf '\001\002\003' >"$name"; done
# file => the type GLib gives it with the new database
cases=(
    "by-content-1 => application/x-qelp"
    "by-content-2 => application/octet-stream"
    "by-content-3 => audio/x-vlx"
    "by-content-4 => audio/x-vlx-link"
    "by-content-5 => audio/x-vlx-link"
    "by-content-6 => text/plain"
    "by-name.qlp => application/x-qelp"
    "by-name.orq => audio/x-vlx"
    "by-name.orl => audio/x-vlx-link"
)
for row in "${cases[@]}"; do
    file=${row%% => *}
    expected=${row#* => }
    got=$(XDG_DATA_HOME=$work/data XDG_DATA_DIRS=/usr/share gio info -a standard::content-type "$file" |
          sed -n 's/^ *standard::content-type: //p')
    [ "$got" = "$expected" ] || fail "$file: $got, not $expected"
done
echo "mime types ok: ${#cases[@]} files"
