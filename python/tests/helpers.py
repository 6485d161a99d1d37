"""What the Python test folders share: the programs of this build and small
generated inputs (bytes, and WAV files of every format the codec takes)."""

import os
import subprocess

QELP = os.environ.get("QELP_PROGRAM", "qelp")
VLX = os.environ.get("VLX_PROGRAM", "vlx")
DEMO_WAV = os.environ.get("VLX_DEMO_WAV", "vlx_demo_wav")


def run(*command, input=None):
    """Runs a program; its standard output, or a failure with its errors."""
    result = subprocess.run([str(c) for c in command], input=input, capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"{command} exited {result.returncode}: {result.stderr.decode()}")
    return result.stdout


def qelp_cli(*options, input):
    """The bytes that the qelp program writes for `input`."""
    return run(QELP, *options, input=input)


def mixed_bytes(size, seed=1):
    """Text-like bytes with repeats and noise, the same for a seed: enough
    structure for the sort and the coder to choose between stored and
    compressed blocks."""
    import random

    generator = random.Random(seed)
    words = [bytes(generator.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(generator.randint(1, 9)))
             for _ in range(300)]
    out = bytearray()
    while len(out) < size:
        if generator.random() < 0.05:
            out += bytes(generator.getrandbits(8) for _ in range(generator.randint(1, 40)))
        else:
            out += generator.choice(words) + (b"\n" if generator.random() < 0.1 else b" ")
    return bytes(out[:size])


# (bits, channels) of every format.
FORMATS = [(8, 1), (8, 2), (16, 1), (16, 2), (24, 1), (24, 2)]


class Sample:
    def __init__(self, wav, compressed, bits, channels, blocks):
        self.wav, self.compressed = wav, compressed
        self.bits, self.channels, self.blocks = bits, channels, blocks

    def data_chunk(self):
        """The samples' bytes in the WAV file (its header is the canonical 44 bytes)."""
        with open(self.wav, "rb") as f:
            return f.read()[44:]


def make_sample(folder, bits, channels, blocks, seed, level=2000, rate=44100):
    wav = os.path.join(folder, f"s{bits}_{channels}_{blocks}.wav")
    compressed = wav[:-4] + ".vlx"
    run(DEMO_WAV, wav, "--bits", bits, "--channels", channels, "--blocks", blocks,
        "--seed", seed, "--rate", rate)
    run(VLX, wav, compressed, f"-c{level}")
    return Sample(wav, compressed, bits, channels, blocks)
