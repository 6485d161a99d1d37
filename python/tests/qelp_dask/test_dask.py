"""qelp.dask on a LocalCluster of two worker processes: files of many
blocks (-b1) split across the workers, compared byte for byte with the qelp
program."""

import io
import math
import warnings

import pytest

import qelp
import qelp.dask
from helpers import mixed_bytes, qelp_cli

DATA = mixed_bytes(2_500_000, seed=41)  # 20 blocks at -b1


@pytest.fixture(scope="module")
def stream_path(tmp_path_factory):
    path = tmp_path_factory.mktemp("dask") / "data.qlp"
    path.write_bytes(qelp_cli("-b1", input=DATA))
    return path


@pytest.mark.parametrize("per_task", [1, 3, 100])
def test_decompress_split_in_blocks(dask_client, stream_path, per_task, tmp_path):
    bag = qelp.dask.decompress(str(stream_path), client=dask_client, blocks_per_task=per_task)
    assert bag.npartitions == math.ceil(20 / per_task)
    expected = qelp_cli("-d", input=stream_path.read_bytes())
    assert b"".join(bag.compute()) == expected
    out = tmp_path / "restored"
    assert bag.to_file(str(out)) == len(expected)
    assert out.read_bytes() == expected


def test_the_blocks_decode_on_both_workers(dask_client, stream_path):
    bag = qelp.dask.decompress(str(stream_path), blocks_per_task=1)
    futures = dask_client.compute(bag.to_delayed())
    distributed = pytest.importorskip("distributed")
    distributed.wait(futures)
    holders = {worker for found in dask_client.who_has(futures).values() for worker in found}
    assert len(holders) == 2
    assert b"".join(b"".join(f.result()) for f in futures) == DATA


def test_urls(dask_client, stream_path, tmp_path):
    url = "file://" + str(stream_path)
    assert len(qelp.dask.list_blocks(url)) == 20
    out = "file://" + str(tmp_path / "restored")
    qelp.dask.decompress(url, client=dask_client, blocks_per_task=3).to_file(out)
    assert (tmp_path / "restored").read_bytes() == DATA
    qelp.dask.compress(out, "file://" + str(tmp_path / "again.qlp"), {"block_size": 1},
                       client=dask_client)
    assert (tmp_path / "again.qlp").read_bytes() == stream_path.read_bytes()
    assert "".join(dask_client.compute(qelp.dask.read_text(url, encoding="latin-1")).result()) \
        == DATA.decode("latin-1")


def test_listing_matches_the_framing(stream_path):
    blocks = qelp.dask.list_blocks(str(stream_path))
    assert [b.decompressed_size for b in blocks] == [131072] * 19 + [len(DATA) - 19 * 131072]
    assert blocks[0].offset == 6
    for before, after in zip(blocks, blocks[1:]):
        assert after.offset == before.offset + before.compressed_size
    assert blocks[-1].offset + blocks[-1].compressed_size == stream_path.stat().st_size


def test_streams_one_after_another(dask_client, tmp_path):
    second = mixed_bytes(300_000, seed=42)
    path = tmp_path / "joined.qlp"
    path.write_bytes(qelp_cli("-b1", input=DATA[:400_000]) + qelp_cli("-b2", "-o0", input=second))
    blocks = qelp.dask.list_blocks(str(path))
    assert [b.stream_index for b in blocks] == [0] * 4 + [1] * 2
    bag = qelp.dask.decompress(str(path), client=dask_client, blocks_per_task=1)
    assert b"".join(bag.compute()) == qelp_cli("-d", input=path.read_bytes())


def test_to_file_into_a_file_object(dask_client, stream_path):
    target = io.BytesIO()
    qelp.dask.decompress(str(stream_path), blocks_per_task=4).to_file(target, client=dask_client)
    assert target.getvalue() == DATA


def test_to_file_on_the_default_client(dask_client, stream_path, tmp_path):
    """Without a client named, to_file and compress take the one dask
    computes on (the cluster's here, which registered itself)."""
    out = tmp_path / "restored"
    qelp.dask.decompress(str(stream_path), blocks_per_task=2).to_file(str(out))
    assert out.read_bytes() == DATA
    packed = tmp_path / "again.qlp"
    qelp.dask.compress(str(out), str(packed), {"block_size": 1}, blocks_per_task=3)
    assert packed.read_bytes() == stream_path.read_bytes()


def test_without_a_cluster(stream_path, tmp_path):
    """A process with no distributed client computes on dask's local
    scheduler, in batches."""
    import os
    import subprocess
    import sys

    out = tmp_path / "restored"
    packed = tmp_path / "again.qlp"
    code = ("import sys, qelp.dask\n"
            "qelp.dask.decompress(sys.argv[1], blocks_per_task=1).to_file(sys.argv[2])\n"
            "qelp.dask.compress(sys.argv[2], sys.argv[3], {'block_size': 1}, blocks_per_task=1)\n")
    subprocess.run([sys.executable, "-c", code, str(stream_path), str(out), str(packed)],
                   check=True, env=dict(os.environ))
    assert out.read_bytes() == DATA
    assert packed.read_bytes() == stream_path.read_bytes()


# A stream whose blocks cannot be listed is read in one task, as qelp -d
# reads it: the same bytes, or the same failure.
def cut_short(stream):
    return stream[:-1]


def broken_trailer(stream):
    return stream[:-2] + bytes([stream[-2] ^ 0x40]) + stream[-1:]


@pytest.mark.parametrize("damage", [cut_short, broken_trailer])
def test_unlistable_stream_in_one_task(dask_client, tmp_path, damage):
    path = tmp_path / "damaged.qlp"
    path.write_bytes(damage(qelp_cli("-b1", input=DATA[:300_000])))
    assert qelp.dask.list_blocks(str(path)) is None
    with pytest.warns(RuntimeWarning, match="cannot be listed"):
        bag = qelp.dask.decompress(str(path), client=dask_client)
    assert bag.npartitions == 1
    try:
        expected = qelp_cli("-d", input=path.read_bytes())
    except AssertionError:
        with pytest.raises(qelp.QelpError):
            bag.compute()
    else:
        assert b"".join(bag.compute()) == expected


# (options, the same on the command line, input size)
COMPRESS_CASES = [
    ({"block_size": 1}, ["-b1"], 2_500_000),
    ({"block_size": 1}, ["-b1"], 131072 * 6),
    ({"block_size": 1, "order": 0, "record_size": 4, "incremental": True}, ["-b1", "-o0", "-r4i"], 700_001),
    ({}, [], 1_000_000),
    ({"block_size": 1}, ["-b1"], 0),
    ({"block_size": 1}, ["-b1"], 1),
]


@pytest.mark.parametrize("options,flags,size", COMPRESS_CASES)
@pytest.mark.parametrize("per_task", [1, 4])
def test_compress_is_the_program(dask_client, tmp_path, options, flags, size, per_task):
    source = tmp_path / "input"
    source.write_bytes(DATA[:size])
    out = tmp_path / "out.qlp"
    written = qelp.dask.compress(str(source), str(out), options, client=dask_client,
                                 blocks_per_task=per_task)
    expected = qelp_cli(*flags, input=DATA[:size])
    assert out.read_bytes() == expected
    assert written == len(expected)


def text_cases():
    long_line = b"x" * 400_000 + b"\n"  # runs through four blocks
    # name: (bytes, encoding)
    return {
        "log": (DATA, "latin-1"),
        "long lines": (b"start\n" + long_line * 2 + b"middle\n" + long_line + b"end", "ascii"),
        "no newline at all": (b"y" * 300_000, "ascii"),
        "crlf and unicode": ("".join(f"r\u00e9gion {i}\r\n" for i in range(30000)).encode(), "utf-8"),
        "empty": (b"", "utf-8"),
    }


@pytest.mark.parametrize("name", list(text_cases()))
@pytest.mark.parametrize("per_task", [1, 2])
def test_read_text_lines_across_blocks(dask_client, tmp_path, name, per_task):
    data, encoding = text_cases()[name]
    path = tmp_path / "text.qlp"
    path.write_bytes(qelp_cli("-b1", input=data))
    bag = qelp.dask.read_text(str(path), encoding=encoding, blocks_per_task=per_task)
    *complete, last = qelp_cli("-d", input=path.read_bytes()).decode(encoding).split("\n")
    expected = [line + "\n" for line in complete] + ([last] if last else [])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert dask_client.compute(bag).result() == expected
