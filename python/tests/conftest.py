"""What every Python test folder shares: the programs of this build, small
generated inputs, and one Dask cluster per test run."""

import os
import subprocess

import pytest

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


@pytest.fixture(scope="session")
def dask_client():
    """A LocalCluster of two worker processes, one thread each, for the run."""
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=40)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()
