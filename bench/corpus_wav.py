#!/usr/bin/env python3
"""WAV plumbing for make_corpus.sh.

    corpus_wav.py pcm RAW OUT RATE CHANNELS BITS   headerless PCM -> WAV
    corpus_wav.py mono8 RAW OUT                    8-bit stereo -> mono, (L + R) >> 1
    corpus_wav.py join OUT SECONDS WAV...          WAV files of one format, end to end,
                                                   until SECONDS are reached

Every WAV file written has the plain 44-byte header ("fmt " of 16 bytes,
then "data"), which is what the audio compressor's fast path sees most.
"""
import os
import struct
import sys
import wave


def header(rate, channels, bits, data_bytes):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits)
    # An odd "data" chunk is followed by a pad byte, which the RIFF size counts.
    riff_bytes = 4 + 8 + len(fmt) + 8 + data_bytes + data_bytes % 2
    return (b"RIFF" + struct.pack("<I", riff_bytes) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt +
            b"data" + struct.pack("<I", data_bytes))


def save(path, rate, channels, bits, pcm):
    if len(pcm) % (channels * bits // 8):
        sys.exit("%s: %d bytes are not whole blocks" % (path, len(pcm)))
    # The folder may be read while it is built; a file appears complete or not at all.
    with open(path + ".tmp", "wb") as out:
        out.write(header(rate, channels, bits, len(pcm)))
        out.write(pcm)
        if len(pcm) % 2:
            out.write(b"\0")
    os.replace(path + ".tmp", path)


def pcm(raw, out, rate, channels, bits):
    with open(raw, "rb") as f:
        save(out, int(rate), int(channels), int(bits), f.read())


def mono8(raw, out):
    with open(raw, "rb") as f:
        data = f.read()
    pairs = len(data) // 2
    mixed = bytes((data[2 * i] + data[2 * i + 1]) >> 1 for i in range(pairs))
    with open(out, "wb") as f:
        f.write(mixed)


def join(out, seconds, *inputs):
    layout = None
    wanted = None
    pieces = []
    for name in inputs:
        with wave.open(name, "rb") as w:
            this = (w.getframerate(), w.getnchannels(), w.getsampwidth())
            if layout is None:
                layout = this
                wanted = int(seconds) * this[0]
            elif this != layout:
                sys.exit("%s: %r, not %r like the files before it" % (name, this, layout))
            pieces.append(w.readframes(w.getnframes()))
            wanted -= w.getnframes()
        if wanted <= 0:
            break
    rate, channels, width = layout
    save(out, rate, channels, width * 8, b"".join(pieces))


if __name__ == "__main__":
    commands = {"pcm": pcm, "mono8": mono8, "join": join}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
