"""The fixtures of every Python test folder: WAV files made by the project's
generator and compressed by the vlx program, and one Dask cluster, each made
once per test run."""

import pytest

from helpers import FORMATS, make_sample


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    folder = tmp_path_factory.mktemp("wav")
    return {(bits, channels): make_sample(str(folder), bits, channels, 5000 + bits, seed=bits + channels)
            for bits, channels in FORMATS}


@pytest.fixture(scope="session")
def long_sample(tmp_path_factory):
    """Three frames of 8-bit mono (a frame holds 294912 blocks)."""
    return make_sample(str(tmp_path_factory.mktemp("long")), 8, 1, 700000, seed=5, level=1000)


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
