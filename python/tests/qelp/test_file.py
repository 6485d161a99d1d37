"""qelp.open and QelpFile as bz2.open and BZ2File behave, over names and
over file objects, checked against the qelp program and against bz2 itself
on the same operations."""

import bz2
import io
import os

import pytest

import qelp
from helpers import mixed_bytes, qelp_cli

DATA = mixed_bytes(400000, seed=21)


@pytest.fixture
def stream_file(tmp_path):
    path = tmp_path / "data.qlp"
    path.write_bytes(qelp_cli("-b1", input=DATA))
    return path


def both(path_qelp, tmp_path):
    """The same data as a bz2 file, to run each operation on both."""
    path_bz2 = tmp_path / "data.bz2"
    path_bz2.write_bytes(bz2.compress(DATA))
    return qelp.open(path_qelp, "rb"), bz2.open(path_bz2, "rb")


# Each operation runs on a QelpFile and a BZ2File of the same data; the
# results must agree.
OPERATIONS = {
    "read all": lambda f: f.read(),
    "read sizes": lambda f: [f.read(n) for n in (0, 1, 10, 1000, 200000, 300000, 5)],
    "read1": lambda f: b"".join(iter(lambda: f.read1(7777), b"")),
    "readline": lambda f: [f.readline() for _ in range(50)],
    "readline sized": lambda f: [f.readline(5) for _ in range(50)],
    "iteration": lambda f: list(f),
    "readlines": lambda f: f.readlines(),
    "readinto": lambda f: (lambda b: (f.readinto(b), bytes(b)))(bytearray(12345)),
    "seek forward": lambda f: (f.seek(150000), f.read(10), f.tell()),
    "seek back": lambda f: (f.read(300000)[-3:], f.seek(1000), f.read(10), f.tell()),
    "seek current": lambda f: (f.seek(1000), f.seek(-500, io.SEEK_CUR), f.read(4), f.tell()),
    "seek end": lambda f: (f.seek(-10, io.SEEK_END), f.read(), f.tell()),
    "seek past end": lambda f: (f.seek(10 ** 7), f.read(), f.tell()),
    "peek": lambda f: (f.read(3), f.peek(1)[:1], f.read(2)),
}


@pytest.mark.parametrize("name", OPERATIONS)
def test_reading_as_bz2_does(stream_file, tmp_path, name):
    mine, theirs = both(stream_file, tmp_path)
    with mine, theirs:
        assert OPERATIONS[name](mine) == OPERATIONS[name](theirs)


def test_over_a_caller_file_object_left_open(stream_file):
    with open(stream_file, "rb") as raw:
        with qelp.QelpFile(raw) as f:
            assert f.read() == DATA
        assert not raw.closed
    with qelp.open(io.BytesIO(stream_file.read_bytes())) as f:
        assert f.read() == DATA


# (mode, what the program decodes from the file)
@pytest.mark.parametrize("mode", ["wb", "w", "xb", "x"])
def test_writing_gives_the_program_bytes(tmp_path, mode):
    path = tmp_path / "out.qlp"
    with qelp.open(path, mode, 1, order=0) as f:
        for start in range(0, len(DATA), 70001):
            assert f.write(DATA[start:start + 70001]) == len(DATA[start:start + 70001])
        assert f.tell() == len(DATA)
    assert path.read_bytes() == qelp_cli("-b1", "-o0", input=DATA)
    if mode.startswith("x"):
        with pytest.raises(FileExistsError):
            qelp.open(path, mode)


def test_append_adds_a_stream_read_as_the_continuation(tmp_path):
    path = tmp_path / "log.qlp"
    with qelp.open(path, "wb") as f:
        f.write(b"first\n")
    with qelp.open(path, "ab") as f:
        f.write(b"second\n")
    assert path.read_bytes() == qelp_cli(input=b"first\n") + qelp_cli(input=b"second\n")
    assert qelp_cli("-d", input=path.read_bytes()) == b"first\nsecond\n"
    with qelp.open(path) as f:
        assert f.read() == b"first\nsecond\n"


def test_writing_into_a_caller_file_object():
    target = io.BytesIO()
    with qelp.QelpFile(target, "wb", block_size=2, record_size=4, incremental=True) as f:
        f.write(memoryview(DATA))
    assert target.getvalue() == qelp_cli("-b2", "-r4i", input=DATA)


TEXT = "".join(f"line {i}: \u00e9t\u00e9 {'x' * (i % 37)}\n" for i in range(20000))


def test_text_mode_round_trip(tmp_path):
    path = tmp_path / "text.qlp"
    with qelp.open(path, "wt", 1, encoding="utf-8") as f:
        f.write(TEXT)
    assert qelp_cli("-d", input=path.read_bytes()) == TEXT.encode("utf-8")
    with qelp.open(path, "rt", encoding="utf-8") as f:
        lines = list(f)
    assert lines == TEXT.splitlines(keepends=True)
    with qelp.open(path, "rt", encoding="latin-1", newline="") as f:
        assert f.read() == TEXT.encode("utf-8").decode("latin-1")


# (mode, keyword arguments): refused by open().
BAD_OPEN = [
    ("rbt", {}),
    ("rw", {}),
    ("q", {}),
    ("rb", {"encoding": "utf-8"}),
    ("wb", {"errors": "strict"}),
    ("rb", {"newline": "\n"}),
]


@pytest.mark.parametrize("mode,keywords", BAD_OPEN)
def test_bad_modes(tmp_path, mode, keywords):
    with pytest.raises(ValueError):
        qelp.open(tmp_path / "never.qlp", mode, **keywords)
    assert not os.path.exists(tmp_path / "never.qlp")


def test_closed_and_wrong_direction(stream_file, tmp_path):
    f = qelp.open(stream_file)
    assert f.readable() and not f.writable() and f.seekable()
    with pytest.raises(io.UnsupportedOperation):
        f.write(b"x")
    f.close()
    assert f.closed
    with pytest.raises(ValueError):
        f.read()
    with qelp.open(tmp_path / "w.qlp", "wb") as w:
        with pytest.raises(io.UnsupportedOperation):
            w.read()
        assert not w.seekable()


def test_damaged_file_raises_after_the_good_blocks(tmp_path):
    packed = bytearray(qelp_cli("-b1", input=DATA))
    packed[len(packed) - 40] ^= 0xFF
    path = tmp_path / "bad.qlp"
    path.write_bytes(bytes(packed))
    with qelp.open(path) as f:
        start = f.read(131072)
        assert start == DATA[:131072]
        with pytest.raises(qelp.QelpError):
            f.read()


def test_not_a_stream(tmp_path):
    path = tmp_path / "plain.qlp"
    path.write_bytes(b"plain text, not a stream\n" * 10)
    with pytest.raises(qelp.QelpError) as caught:
        with qelp.open(path) as f:
            f.read()
    assert caught.value.code == 3
