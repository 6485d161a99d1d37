#!/usr/bin/env bash
# Regenerates vlx/tests/fixtures/wav/: a few kilobytes each of tone or noise,
# written by the programs people make WAV files with (sox, ffmpeg,
# sndfile-convert). The tests use the committed files and need none of these
# programs. The *_pipe_* files are the bytes exactly as each writer streams
# them into a pipe, where it cannot seek back to fill in the sizes.
# Usage: scripts/make_wav_fixtures.sh
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/vlx/tests/fixtures/wav
for tool in sox ffmpeg sndfile-convert; do
    command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install sox ffmpeg sndfile-programs)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -nostdin -v error -y "$@"; }
tone() { echo "sine=f=$1:d=$2:r=$3"; }  # frequency seconds rate, for lavfi

# sox: 8-bit unsigned mono (plain header), 24-bit stereo at 44.1 kHz (an
# extensible header and a fact chunk), a dithered 16-bit noise at 48 kHz.
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer sox_u8_mono_8k.wav synth 0.4 sine 300
sox -n -r 44100 -c 2 -b 24 sox_s24_stereo_44k.wav synth 0.03 sine 440 sine 660
sox -n -r 48000 -c 2 -b 16 sox_s16_stereo_48k_noise.wav synth 0.02 pinknoise

# ffmpeg: a LIST chunk before the audio; extensible headers from 24 bits on.
ff -f lavfi -i "$(tone 440 0.03 48000)" -ac 2 -c:a pcm_s16le ffmpeg_s16_stereo_48k.wav
ff -f lavfi -i "$(tone 1000 0.02 96000)" -c:a pcm_s24le ffmpeg_s24_mono_96k.wav
ff -f lavfi -i "$(tone 500 0.02 44100)" -ac 2 -c:a pcm_u8 ffmpeg_u8_stereo_44k.wav

# sndfile-convert from sox's tone: its own header layout at 16 and 24 bits.
sox -n -r 96000 -c 2 -b 24 "$work/tone96.wav" synth 0.01 sine 750
sox -n -r 44100 -c 1 -b 16 "$work/tone44.wav" synth 0.05 sine 350
sndfile-convert -pcm24 "$work/tone96.wav" sndfile_s24_stereo_96k.wav
sndfile-convert -pcm16 "$work/tone44.wav" sndfile_s16_mono_44k.wav

# An ID3v1 block after the RIFF data, as taggers append it to WAV files.
cp sox_s24_stereo_44k.wav "$work/tagged.wav"
{
    printf 'TAG'
    printf '%-30s' 'Fixture tone' | head -c 30
    printf '%-30s' 'vlx tests' | head -c 30
    printf '%-30s' 'Fixtures' | head -c 30
    printf '2026'
    printf '%-28s' 'ID3v1 after the data' | head -c 28
    printf '\000\001\014'
} >> "$work/tagged.wav"
cp "$work/tagged.wav" sox_s24_stereo_44k_id3v1.wav

# Streamed into a pipe: ffmpeg writes the sizes 0xFFFFFFFF, sox a
# placeholder of about 0x7FFFF000 bytes.
ff -f lavfi -i "$(tone 440 0.03 44100)" -ac 2 -c:a pcm_s16le -f wav - | cat > ffmpeg_pipe_s16_stereo_44k.wav
ff -f lavfi -i "$(tone 880 0.02 96000)" -c:a pcm_s24le -f wav - | cat > ffmpeg_pipe_s24_mono_96k.wav
sox -n -r 44100 -c 2 -b 24 -t wav - synth 0.03 sine 440 2>/dev/null | cat > sox_pipe_s24_stereo_44k.wav
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer -t wav - synth 0.4 sine 300 2>/dev/null | cat > sox_pipe_u8_mono_8k.wav
sox sox_s16_stereo_48k_noise.wav -t wav - trim 0.005 0.01 2>/dev/null | cat > sox_pipe_s16_stereo_48k_trim.wav
# A stream that stopped inside a block: 3 bytes into a 6-byte block.
head -c $(( 80 + 6 * 500 + 3 )) sox_pipe_s24_stereo_44k.wav > sox_pipe_s24_stereo_44k_cut.wav

# What vlx must refuse, with its reason.
sox -n -r 44100 -c 2 -b 32 -e floating-point sox_f32_stereo.wav synth 0.01 sine 440
ff -f lavfi -i "$(tone 440 0.01 44100)" -c:a pcm_f32le ffmpeg_f32_mono.wav
ff -f lavfi -i "$(tone 440 0.01 48000)" -ac 6 -c:a pcm_s16le ffmpeg_s16_6ch.wav
sox -n -r 44100 -c 1 -b 32 -e signed-integer sox_s32_mono.wav synth 0.01 sine 440
sndfile-convert -pcm32 "$work/tone44.wav" sndfile_s32_mono.wav
sndfile-convert -float32 "$work/tone44.wav" sndfile_f32_mono.wav
sox -n -r 44100 -c 1 -b 16 sox_s16_mono.aiff synth 0.01 sine 440
ls -l "$out"
