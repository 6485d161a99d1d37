#!/usr/bin/env bash
# Builds the benchmark corpus from Debian 12 packages into DIR (make bench
# uses build/corpus):
#   DIR/general  prose, a tar of C++ headers, an x86-64 executable, 16-byte
#                records, an SQLite database and a 24-bit RGB image, for qelp;
#   DIR/audio    four music excerpts (16-bit stereo 44.1 kHz, 45 s), speech
#                (16-bit mono 8 kHz, 4 min) and 8-bit mono 22.05 kHz, for vlx;
#   DIR/MANIFEST.txt  size, sha256 and source of every file.
# The tools are installed with apt-get (as root) when missing; the source
# packages are only downloaded, into DIR/.cache, so that a second run needs
# no network. Everything runs one step after another.
#   bench/make_corpus.sh DIR
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022
[ $# = 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
cache=$out/.cache
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

say() { echo "corpus: $*" >&2; }
die() { echo "corpus: $*" >&2; exit 1; }

tools=(sox libsox-fmt-base xmp netpbm bible-kjv python3 unzip)
sources=(libstdc++-12-dev gdb gnuchess-book ibus-table-wubi mate-backgrounds hyperrogue-music
         nexuiz-music drascula-music fb-music-high xblast-tnt-musics asterisk-core-sounds-en-wav)

apt_updated=
apt_update() {
    [ -n "$apt_updated" ] && return
    apt-get update -qq
    apt_updated=yes
}

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }

missing=()
for p in "${tools[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" = 0 ] || die "needs the packages ${missing[*]}; run as root to install them"
    say "installing ${missing[*]}"
    apt_update
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; die "apt-get install"; }
fi

mkdir -p "$cache"
package() {  # the cached .deb of a source package (the newest, if several)
    local deb
    deb=$(find "$cache" -maxdepth 1 -name "$1_*.deb" | sort -V | tail -n 1)
    [ -n "$deb" ] || die "no package $1 in $cache"
    echo "$deb"
}
fetch=()
for p in "${sources[@]}"; do
    [ -n "$(find "$cache" -maxdepth 1 -name "${p}_*.deb")" ] || fetch+=("$p")
done
if [ ${#fetch[@]} -gt 0 ]; then
    say "downloading ${fetch[*]}"
    apt_update
    (cd "$cache" && apt-get download -qq "${fetch[@]}") 2>&1 | grep -v -i 'unsandboxed' >&2 || true
    for p in "${fetch[@]}"; do package "$p" >/dev/null; done
fi

# unpack PACKAGE PATH...: the named paths of the package, under $tmp/PACKAGE.
unpack() {
    local name=$1
    shift
    mkdir -p "$tmp/$name"
    dpkg-deb --fsys-tarfile "$(package "$name")" | tar -x -C "$tmp/$name" "$@"
}

# excerpt IN OUT START SECONDS: 16-bit stereo 44.1 kHz of an excerpt, as WAV. The
# dither of sox runs from a fixed seed (-R), so the bytes repeat.
excerpt() {
    sox -R -V1 "$1" -t raw -e signed-integer -b 16 -L -r 44100 -c 2 "$tmp/cut.raw" trim "$3" "$4"
    python3 "$here/corpus_wav.py" pcm "$tmp/cut.raw" "$2" 44100 2 16
    rm -f "$tmp/cut.raw"
}

new=$out/.new
rm -rf "$new"
mkdir -p "$new/general" "$new/audio"
g=$new/general
a=$new/audio

say "general files"
COLUMNS=80 bible -f -l79 'Gen1:1-Rev22:21' >"$g/kjv-bible.txt"

# The package's own tar, reduced to usr/include: members are deleted at the
# tops of the unwanted subtrees, the headers stay as the package has them.
dpkg-deb --fsys-tarfile "$(package libstdc++-12-dev)" >"$tmp/headers.tar"
tar -tf "$tmp/headers.tar" | python3 -c '
import sys
keep = ("./", "./usr/", "./usr/include/")
dropped = []
for line in sys.stdin:
    name = line.rstrip("\n")
    if name in keep or name.startswith("./usr/include/"):
        continue
    if any(name.startswith(top) for top in dropped):
        continue
    print(name)
    if name.endswith("/"):
        dropped.append(name)
' >"$tmp/drop.list"
[ -s "$tmp/drop.list" ] && tar --delete -f "$tmp/headers.tar" -T "$tmp/drop.list"
mv "$tmp/headers.tar" "$g/libstdcxx12-headers.tar"

unpack gdb ./usr/bin/gdb
install -m 644 "$tmp/gdb/usr/bin/gdb" "$g/gdb-x86_64.elf"
unpack gnuchess-book ./usr/share/games/gnuchess/book.bin
install -m 644 "$tmp/gnuchess-book/usr/share/games/gnuchess/book.bin" "$g/polyglot-book.bin"
unpack ibus-table-wubi ./usr/share/ibus-table/tables/wubi-haifeng86.db
install -m 644 "$tmp/ibus-table-wubi/usr/share/ibus-table/tables/wubi-haifeng86.db" \
    "$g/wubi-haifeng86.sqlite"
unpack mate-backgrounds ./usr/share/backgrounds/mate/nature/Dune.jpg
jpegtopnm -quiet -dct int "$tmp/mate-backgrounds/usr/share/backgrounds/mate/nature/Dune.jpg" \
    >"$g/dune-1680x1050.ppm"

say "music"
unpack hyperrogue-music ./usr/share/hyperrogue/music/hr3-jungle.ogg
excerpt "$tmp/hyperrogue-music/usr/share/hyperrogue/music/hr3-jungle.ogg" \
    "$a/music-hyperrogue-jungle.wav" 30 45
unpack nexuiz-music ./usr/share/games/nexuiz/data/music.pk3
unzip -p "$tmp/nexuiz-music/usr/share/games/nexuiz/data/music.pk3" \
    sound/cdtracks/brainsukker.ogg >"$tmp/brainsukker.ogg"
excerpt "$tmp/brainsukker.ogg" "$a/music-nexuiz-brainsukker.wav" 30 45
unpack drascula-music ./usr/share/scummvm/drascula/audio/track1.ogg
excerpt "$tmp/drascula-music/usr/share/scummvm/drascula/audio/track1.ogg" \
    "$a/music-drascula-track1.wav" 30 45
# A tracker module, rendered: music that never went through a lossy codec.
unpack fb-music-high ./usr/share/games/frozen-bubble/snd/frozen-mainzik-2p.xm
xmp --norc --nocmd -q -f 44100 -i spline -o "$tmp/frozen.wav" \
    "$tmp/fb-music-high/usr/share/games/frozen-bubble/snd/frozen-mainzik-2p.xm" >/dev/null 2>&1
excerpt "$tmp/frozen.wav" "$a/music-frozenbubble-xm.wav" 30 45

say "speech and 8-bit audio"
unpack asterisk-core-sounds-en-wav ./usr/share/asterisk/sounds/en_US_f_Allison
(
    cd "$tmp/asterisk-core-sounds-en-wav/usr/share/asterisk/sounds"
    find en_US_f_Allison -name '*.wav' | sort >"$tmp/prompts.list"
    mapfile -t prompts <"$tmp/prompts.list"
    python3 "$here/corpus_wav.py" join "$a/speech-8k-mono16.wav" 240 "${prompts[@]}"
)
# The game keeps this song as headerless unsigned 8-bit stereo at 22.05 kHz
# and plays it in mono by averaging the two channels.
unpack xblast-tnt-musics ./usr/share/games/xblast-tnt/sounds/xbsng1.raw
python3 "$here/corpus_wav.py" mono8 "$tmp/xblast-tnt-musics/usr/share/games/xblast-tnt/sounds/xbsng1.raw" \
    "$tmp/xbsng1.mono"
python3 "$here/corpus_wav.py" pcm "$tmp/xbsng1.mono" "$a/xblast-8bit-mono-22k.wav" 22050 1 8

rm -rf "$out/general" "$out/audio"
mv "$new/general" "$new/audio" "$out/"
rmdir "$new"

{
    echo "# built $(date -u +%Y-%m-%d) by bench/make_corpus.sh from:"
    for p in "${sources[@]}"; do echo "#   $(basename "$(package "$p")")"; done
    for p in bible-kjv-text sox xmp netpbm; do echo "#   $p $(dpkg-query -W -f='${Version}' "$p") (tool)"; done
    echo "# bytes sha256 file"
    (cd "$out" && find general audio -type f | sort | while read -r f; do
        printf '%10d %s %s\n' "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -d' ' -f1)" "$f"
    done)
} >"$out/MANIFEST.txt"
say "done: $(du -sh "$out/general" | cut -f1) general, $(du -sh "$out/audio" | cut -f1) audio"
