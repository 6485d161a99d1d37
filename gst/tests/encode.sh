#!/usr/bin/env bash
# vlxenc: WAV files through wavparse give the bytes of vlx -c at every
# level, format and thread count; FLAC and Vorbis files transcoded through
# decodebin decode with vlx -d to the samples GStreamer decodes from the
# source; tags that reach the encoder, from upstream or through its tag
# setter interface, are the ORQ tag the library writes for the same
# fields, the two joined as the setter's merge mode says; a downstream
# element that cannot seek, an invalid level and a stream without audio
# are refused with an error.
# Usage: encode.sh BUILD_DIR
build=$1
. "$(dirname "$0")/gst_common.sh"

# WAV files: name level threads generator-options
wavs=(
    "u8m 1000 1 --bits 8 --channels 1 --blocks 30000 --rate 8000"
    "u8s 2000 2 --bits 8 --channels 2 --blocks 20000 --rate 11025"
    "s16m 3000 1 --bits 16 --channels 1 --blocks 25000"
    "s16s 4000 0 --bits 16 --channels 2 --blocks 20000"
    "s24m 5000 1 --bits 24 --channels 1 --blocks 9000 --rate 96000"
    "s24s 6000 3 --bits 24 --channels 2 --blocks 8000 --rate 48000"
    "long 1000 4 --bits 16 --channels 2 --blocks 650000"
    "one 2000 1 --bits 16 --channels 2 --blocks 1"
)
for row in "${wavs[@]}"; do
    read -r name level threads options <<<"$row"
    # shellcheck disable=SC2086
    "$gen" "$name.wav" $options
    "$vlx" "$name.wav" "$name.vlx.orq" "-c$level" >/dev/null 2>&1 || fail "$name: vlx -c$level"
    gst filesrc location="$name.wav" ! wavparse ! vlxenc level="$level" threads="$threads" ! \
        filesink location="$name.gst.orq" || fail "$name: wavparse ! vlxenc"
    cmp "$name.vlx.orq" "$name.gst.orq" || fail "$name: vlxenc level=$level threads=$threads differs from vlx -c$level"
    rm -f "$name".*
done

# Transcoding: name source-pipeline caps-of-the-samples
"$gen" src16.wav --bits 16 --channels 2 --blocks 400000
"$gen" src24.wav --bits 24 --channels 1 --blocks 100000 --rate 48000
"$gen" src8.wav --bits 8 --channels 2 --blocks 50000 --rate 22050
sources=(flac16 flac24 flac8 vorbis)
if command -v flac >/dev/null; then
    flac -s -f -o flac16.flac src16.wav
    # (flac remarks that a 24-bit WAV without an extensible header is "legacy")
    flac -s -f -o flac24.flac src24.wav 2>/dev/null
    flac -s -f -o flac8.flac src8.wav
else
    for name in flac16 flac24 flac8; do
        gst filesrc location="src${name#flac}.wav" ! wavparse ! flacenc ! filesink location="$name.flac" ||
            skip "no FLAC encoder"
    done
fi
gst-inspect-1.0 vorbisenc >/dev/null 2>&1 || skip "vorbisenc is not installed"
gst filesrc location=src16.wav ! wavparse ! audioconvert ! vorbisenc ! oggmux ! \
    filesink location=vorbis.ogg || fail "making a Vorbis file"
# Float to integer without dither, so that both decodes agree.
convert="audioconvert dithering=none noise-shaping=none"
for name in "${sources[@]}"; do
    case $name in
        flac16) file=flac16.flac format=S16LE original=src16.wav ;;
        flac24) file=flac24.flac format=S24LE original=src24.wav ;;
        flac8) file=flac8.flac format=U8 original=src8.wav ;;
        vorbis) file=vorbis.ogg format=S16LE original= ;;
    esac
    gst filesrc location="$file" ! decodebin ! $convert ! "audio/x-raw,format=$format" ! \
        vlxenc ! filesink location="$name.orq" || fail "$name: decodebin ! vlxenc"
    gst filesrc location="$file" ! decodebin ! $convert ! "audio/x-raw,format=$format" ! \
        wavenc ! filesink location="$name.ref.wav" || fail "$name: decodebin ! wavenc"
    "$vlx" "$name.orq" "$name.vlx.wav" -d >/dev/null 2>&1 || fail "$name: vlx -d of the transcoded file"
    same_data "$name.ref.wav" "$name.vlx.wav" "$name"
    # A lossless source goes through unchanged.
    if [ -n "$original" ]; then same_data "$original" "$name.vlx.wav" "$name against its WAV"; fi
done

# Tags: taginject's and the library's for the same fields.
"$vlx" src8.wav plain.orq -c2000 >/dev/null 2>&1 || fail "vlx -c2000"
cp plain.orq library.orq
"$check" tag library.orq Title=Hello Artist=Me Album=Al Year=1999 Track=3/9 Genre=Rock \
    Comment=nice Mood=calm || fail "the library's tag"
tags='title=Hello,artist=Me,album=Al,datetime=(GstDateTime)1999,track-number=(uint)3,'
tags+='track-count=(uint)9,genre=Rock,comment=nice,extended-comment="Mood=calm"'
gst filesrc location=src8.wav ! wavparse ! taginject tags="$tags" ! vlxenc ! \
    filesink location=tagged.orq || fail "taginject ! vlxenc"
cmp library.orq tagged.orq || fail "the tag vlxenc wrote differs from the library's"
# The same fields through the tag setter interface.
"$check" tagset src8.wav setter.orq keep "taglist,$tags" || fail "tags through the tag setter"
cmp library.orq setter.orq || fail "the tag set through the tag setter differs from the library's"

# The setter's tags and the stream's joined by the setter's merge mode:
# mode expected-fields (sorted, separated by ;)
merges=(
    "keep Album=AppAlbum;Artist=Streamer;Title=App"
    "replace Album=AppAlbum;Artist=Streamer;Title=Stream"
    "replace-all Artist=Streamer;Title=Stream"
    "keep-all Album=AppAlbum;Title=App"
    "append Album=AppAlbum;Artist=Streamer;Title=App, Stream"
)
for row in "${merges[@]}"; do
    mode=${row%% *}
    expected=${row#* }
    "$check" tagset src8.wav "merge-$mode.orq" "$mode" "taglist,title=App,album=AppAlbum" \
        "title=Stream,artist=Streamer" || fail "merge mode $mode: the encoding failed"
    got=$("$check" tags "merge-$mode.orq" | sort | paste -sd ';')
    [ "$got" = "$expected" ] || fail "merge mode $mode: fields '$got', not '$expected'"
done

# Refusals: pipeline-tail expected-message
refusals=(
    "vlxenc ! fdsink fd=3|cannot seek"
    "vlxenc level=2500 ! filesink location=bad.orq|could not start"
)
for row in "${refusals[@]}"; do
    tail=${row%|*}
    message=${row#*|}
    # shellcheck disable=SC2086
    # Descriptor 3 is a pipe, which cannot seek.
    if out=$( { gst_fail filesrc location=src8.wav ! wavparse ! $tail 3>&1 1>&4 2>&4 |
                cat >/dev/null; exit "${PIPESTATUS[0]}"; } 4>&1 ); then
        fail "'$tail' succeeded"
    fi
    grep -q "$message" <<<"$out" || { echo "$out"; fail "'$tail': no message '$message'"; }
    [ "$(grep -c "ERROR: from element .*GstVlxEnc" <<<"$out")" = 1 ] || { echo "$out"; fail "'$tail': the error came more than once"; }
done
if out=$(gst_fail audiotestsrc num-buffers=0 ! vlxenc ! filesink location=none.orq 2>&1); then
    fail "an encoding without audio succeeded"
fi
grep -q "before any audio" <<<"$out" || { echo "$out"; fail "no audio: no message"; }
echo "ok: ${#wavs[@]} WAV files, ${#sources[@]} transcodings, tags, ${#merges[@]} merge modes, ${#refusals[@]} refusals"
