#!/usr/bin/env bash
# gst-discoverer-1.0 on compressed files: the type is found from the
# content alone (under a name without the extension too), the duration is
# right to the nanosecond of the last sample, the format is the file's, and
# the fields of an ORQ tag and of an ID3v1 block come out under the
# standard tag names.
# Usage: discover.sh BUILD_DIR
build=$1
. "$(dirname "$0")/gst_common.sh"
command -v gst-discoverer-1.0 >/dev/null || skip "gst-discoverer-1.0 is not installed"

discover() { timeout 60 gst-discoverer-1.0 -v "$1" 2>&1; }

# The duration as the discoverer prints it: H:MM:SS.nnnnnnnnn, rounded down.
duration_text() {
    "$python" -c 'import sys
b, r = int(sys.argv[1]), int(sys.argv[2])
ns = b * 10**9 // r
print("%d:%02d:%02d.%09d" % (ns // 3600 // 10**9, ns // 60 // 10**9 % 60, ns // 10**9 % 60, ns % 10**9))' "$1" "$2"
}

expect_line() {  # output pattern case
    grep -qE "$2" <<<"$1" || { echo "$1"; fail "$3: no line matching '$2'"; }
}

# name bits channels blocks rate
formats=(
    "u8 8 1 1000 8000"
    "s16 16 2 441001 44100"
    "s24 24 2 300000 96000"
    "m24 24 1 7 192000"
)
for row in "${formats[@]}"; do
    read -r name bits channels blocks rate <<<"$row"
    "$gen" "$name.wav" --bits "$bits" --channels "$channels" --blocks "$blocks" --rate "$rate"
    "$vlx" "$name.wav" "$name.orq" -c2000 >/dev/null 2>&1 || fail "$name: vlx -c2000"
    cp "$name.orq" "$name.noextension"
    for file in "$name.orq" "$name.noextension"; do
        out=$(discover "$file") || { echo "$out"; fail "$file: the discoverer failed"; }
        expect_line "$out" "^  Duration: $(duration_text "$blocks" "$rate")\$" "$file"
        expect_line "$out" "^    Depth: $bits\$" "$file"
        expect_line "$out" "^    Sample rate: $rate\$" "$file"
        expect_line "$out" "^    Channels: $channels( |\$)" "$file"
        expect_line "$out" "^  Seekable: yes\$" "$file"
        expect_line "$out" "audio/x-vlx" "$file"
    done
done

# The fields of a tag, written by the library, as standard tags.
"$gen" tagged.wav --blocks 20000
"$vlx" tagged.wav orq.orq -c1000 >/dev/null 2>&1 || fail "vlx -c1000"
cp orq.orq id3.orq
"$check" tag orq.orq "Title=Zwölf Tänze" Artist=Someone "Album=An Album" Year=1999 Track=3/12 \
    Genre=Jazz "Comment=a comment" Mood=calm || fail "writing an ORQ tag"
"$check" tag id3.orq --id3 "Title=Short Title" Artist=Someone "Album=An Album" Year=1999 Track=3 \
    Genre=Jazz "Comment=a comment" || fail "writing an ID3v1 tag"
# tag-file pattern
tag_lines=(
    "orq.orq title: Zwölf Tänze"
    "orq.orq artist: Someone"
    "orq.orq album: An Album"
    "orq.orq datetime: 1999"
    "orq.orq track number: 3"
    "orq.orq track count: 12"
    "orq.orq genre: Jazz"
    "orq.orq comment: a comment"
    "orq.orq extended comment: Mood=calm"
    "id3.orq title: Short Title"
    "id3.orq artist: Someone"
    "id3.orq album: An Album"
    "id3.orq datetime: 1999"
    "id3.orq track number: 3"
    "id3.orq genre: Jazz"
    "id3.orq comment: a comment"
)
orq_out=$(discover orq.orq) || fail "orq.orq: the discoverer failed"
id3_out=$(discover id3.orq) || fail "id3.orq: the discoverer failed"
for row in "${tag_lines[@]}"; do
    file=${row%% *}
    line=${row#* }
    if [ "$file" = orq.orq ]; then out=$orq_out; else out=$id3_out; fi
    expect_line "$out" "^      $line\$" "$file"
done
# A file without a tag has none of those.
out=$(discover s16.orq)
if grep -qE "^      (title|artist):" <<<"$out"; then fail "s16.orq: tags from nowhere"; fi
echo "ok: ${#formats[@]} formats, ${#tag_lines[@]} tag lines"
