"""The compression "qelp" of fsspec, registered by importing qelp: fsspec,
dask.bag and pandas read the files the qelp program wrote, and what they
write through it is the program's output."""

import io

import fsspec
import fsspec.utils
import pytest

import dask.bag
import qelp
from helpers import mixed_bytes, qelp_cli


def csv_text(rows, seed):
    words = mixed_bytes(rows * 8, seed).decode("latin-1").split()
    return "name,count\n" + "".join(f"{w.replace(',', '')}x,{i}\n"
                                    for i, w in enumerate(words[:rows]))


def test_registered_with_its_extension():
    assert "qelp" in fsspec.available_compressions()
    assert fsspec.utils.infer_compression("x.csv.qlp") == "qelp"


@pytest.mark.parametrize("size", [0, 5, 400_000])
def test_open_text_inferred(tmp_path, size):
    text = mixed_bytes(size, seed=size).decode("latin-1")
    path = tmp_path / "x.csv.qlp"
    path.write_bytes(qelp_cli("-b1", input=text.encode("latin-1")))
    with fsspec.open(str(path), "rt", compression="infer", encoding="latin-1", newline="") as f:
        assert f.read() == text
    with fsspec.open(str(path), "rt", compression="infer", encoding="latin-1", newline="") as f:
        assert list(f) == list(io.StringIO(text, newline=""))


def test_writing_through_fsspec_is_the_program(tmp_path):
    data = mixed_bytes(2_000_000, seed=3)
    path = tmp_path / "out.bin.qlp"
    with fsspec.open(str(path), "wb", compression="infer") as f:
        f.write(data[:123])
        f.write(data[123:])
    assert path.read_bytes() == qelp_cli(input=data)


def test_pandas_reads_a_csv(tmp_path):
    pandas = pytest.importorskip("pandas")
    text = csv_text(2000, seed=4)
    path = tmp_path / "table.csv.qlp"
    path.write_bytes(qelp_cli("-b1", input=text.encode()))
    with fsspec.open(str(path), "rt", compression="infer") as f:
        table = pandas.read_csv(f)
    with open(tmp_path / "plain.csv", "w") as f:
        f.write(text)
    pandas.testing.assert_frame_equal(table, pandas.read_csv(tmp_path / "plain.csv"))


@pytest.fixture()
def logs(tmp_path):
    """Three .qlp logs (one of several blocks) and one plain file beside them."""
    folder = tmp_path / "logs"
    folder.mkdir()
    texts = {}
    for i, size in enumerate([1000, 300_000, 0]):
        data = mixed_bytes(size, seed=10 + i)
        (folder / f"day{i}.log.qlp").write_bytes(qelp_cli("-b1", input=data))
        texts[i] = data.decode("latin-1")
    (folder / "notes.txt").write_text("not a log\n")
    return folder, texts


def expected_lines(texts):
    """The lines as a text file reads them (universal newlines), file after file."""
    return [line for i in sorted(texts) for line in io.StringIO(texts[i], newline=None)]


def test_dask_bag_read_text_over_a_glob(logs):
    folder, texts = logs
    bag = dask.bag.read_text(str(folder / "*.qlp"), encoding="latin-1")
    assert bag.npartitions == 3
    assert bag.compute(scheduler="sync") == expected_lines(texts)


# A lambda travels by value: the workers do not import this module (which
# imports qelp) to run it.
knows_qelp = lambda: __import__("fsspec").utils.infer_compression("x.qlp")  # noqa: E731


@pytest.fixture(scope="module")
def cluster(dask_client):
    """The session's cluster after register(), with what its workers knew
    before: they are fresh processes that never imported qelp."""
    import qelp.dask

    before = dask_client.run(knows_qelp)
    qelp.dask.register(dask_client)
    return dask_client, before


def test_register_teaches_the_workers(cluster):
    client, before = cluster
    assert len(before) == 2 and set(before.values()) == {None}
    assert set(client.run(knows_qelp).values()) == {"qelp"}


def test_dask_bag_read_text_on_the_cluster(cluster, logs):
    dask_client = cluster[0]
    folder, texts = logs
    bag = dask.bag.read_text(str(folder / "*.qlp"), encoding="latin-1")
    assert dask_client.compute(bag).result() == expected_lines(texts)
    counted = dask_client.compute(bag.map(len).sum()).result()
    assert counted == sum(len(t) for t in texts.values())


def test_dask_dataframe_reads_csv_files(cluster, tmp_path):
    dask_client = cluster[0]
    pytest.importorskip("pandas")
    dd = pytest.importorskip("dask.dataframe")
    texts = [csv_text(500, seed=20 + i) for i in range(2)]
    for i, text in enumerate(texts):
        (tmp_path / f"part{i}.csv.qlp").write_bytes(qelp_cli("-b1", input=text.encode()))
    frame = dd.read_csv(str(tmp_path / "*.csv.qlp"), blocksize=None)
    table = dask_client.compute(frame).result()
    assert list(table["count"]) == list(range(500)) * 2
