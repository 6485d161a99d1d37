"""vlx.write and VlxFile for writing: the bytes of the vlx program on the
same samples, read back by the program; tags written, edited and saved,
checked with vlxmeta."""

import io
import os

import numpy as np
import pytest

import vlx
from helpers import FORMATS, VLX, run

VLXMETA = os.path.join(os.path.dirname(VLX), "vlxmeta")


def native_samples(sample):
    """The WAV file's samples in the type that write() takes for its depth
    as it is: uint8 for 8 bits, int16 for 16, int32 (top 24 bits) for 24."""
    raw = np.frombuffer(sample.data_chunk(), np.uint8)
    if sample.bits == 8:
        values = raw
    elif sample.bits == 16:
        values = raw.view("<i2")
    else:
        triples = raw.reshape(-1, 3).astype(np.int32)
        values = (triples[:, 0] << 8) | (triples[:, 1] << 16) | (triples[:, 2] << 24)
    return values.reshape(-1, sample.channels)


@pytest.mark.parametrize("format", FORMATS)
@pytest.mark.parametrize("kind", ["native", "float64", "float32"])
def test_write_is_the_program(samples, tmp_path, format, kind):
    sample = samples[format]
    if kind == "native":
        data = native_samples(sample)
    else:
        data, _ = vlx.read(sample.compressed, dtype=kind)
    out = tmp_path / "out.vlx"
    vlx.write(str(out), data, 44100, bits_per_sample=sample.bits)
    assert out.read_bytes() == open(sample.compressed, "rb").read()
    wav = tmp_path / "back.wav"
    run(VLX, out, wav, "-d")
    assert wav.read_bytes() == open(sample.wav, "rb").read()


@pytest.mark.parametrize("level", [1000, 3000, 5000])
@pytest.mark.parametrize("threads", [1, 2])
def test_levels_and_threads(samples, tmp_path, level, threads):
    sample = samples[(16, 2)]
    expected = tmp_path / "program.vlx"
    run(VLX, sample.wav, expected, f"-c{level}")
    out = io.BytesIO()
    vlx.write(out, native_samples(sample), 44100, level=level, threads=threads)
    assert out.getvalue() == expected.read_bytes()


def test_vlxfile_written_in_pieces(samples, tmp_path):
    sample = samples[(24, 2)]
    data = native_samples(sample)
    out = tmp_path / "pieces.vlx"
    with vlx.VlxFile(str(out), "w", 44100, 2, bits_per_sample=24) as f:
        for start in range(0, len(data), 1237):
            f.write(data[start:start + 1237])
        assert f.frames == len(data)
    assert out.read_bytes() == open(sample.compressed, "rb").read()


def meta_list(path):
    return run(VLXMETA, "--list", path).decode().splitlines()


def test_tags_written_edited_and_saved(samples, tmp_path):
    sample = samples[(16, 1)]
    path = tmp_path / "tagged.vlx"
    vlx.write(str(path), native_samples(sample), 44100, tags={"Title": "Night", "Artist": "Ann"})
    assert meta_list(path) == ["Title=Night", "Artist=Ann"]
    with vlx.VlxFile(str(path)) as f:
        assert f.tags == {"Title": "Night", "Artist": "Ann"}
        f.tags["Album"] = "Caf\u00e9"
        del f.tags["Artist"]
        f.save()
        assert f.tags == {"Title": "Night", "Album": "Caf\u00e9"}
    assert meta_list(path) == ["Title=Night", "Album=Caf\u00e9"]
    run(VLXMETA, "--set", "Year=1999", path)
    assert vlx.VlxFile(str(path)).tags == {"Title": "Night", "Album": "Caf\u00e9", "Year": "1999"}
    # The audio is untouched by the tag work.
    data, _ = vlx.read(str(path), dtype="int16")
    np.testing.assert_array_equal(data, native_samples(sample))


def test_tags_of_a_file_object_cannot_be_saved(samples):
    with open(samples[(8, 1)].compressed, "rb") as raw, vlx.VlxFile(raw) as f:
        f.tags["Title"] = "x"
        with pytest.raises(vlx.VlxError):
            f.save()


# (keywords of write, samples, the error)
BAD_WRITES = [
    ({"level": 2500}, np.zeros((10, 2), np.int16), ValueError),
    ({"bits_per_sample": 12}, np.zeros((10, 2), np.int16), ValueError),
    ({}, np.zeros((10, 2, 2), np.int16), ValueError),
    ({}, np.zeros((10, 2), np.complex64), TypeError),
    ({}, np.zeros((10, 3), np.int16), vlx.VlxError),
]


@pytest.mark.parametrize("keywords,data,error", BAD_WRITES)
def test_bad_writes(tmp_path, keywords, data, error):
    with pytest.raises(error):
        vlx.write(str(tmp_path / "bad.vlx"), data, 44100, **keywords)


def test_channels_must_match_the_file(tmp_path):
    with vlx.VlxFile(str(tmp_path / "two.vlx"), "w", 44100, 2) as f:
        with pytest.raises(ValueError):
            f.write(np.zeros((5, 1), np.int16))
        f.write(np.zeros((5, 2), np.int16))
    assert vlx.info(str(tmp_path / "two.vlx")).frames == 5


def test_a_file_of_no_samples_is_refused(tmp_path):
    """As the program refuses a WAV file without audio."""
    with pytest.raises(vlx.VlxError):
        vlx.write(str(tmp_path / "empty.vlx"), np.zeros((0, 2), np.int16), 44100)


class FailingWriter(io.RawIOBase):
    """Takes `budget` bytes, then raises."""

    def __init__(self, budget):
        self.budget = budget

    def writable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        return offset

    def write(self, data):
        if len(data) > self.budget:
            raise PermissionError("the disk is full")
        self.budget -= len(data)
        return len(data)


@pytest.mark.parametrize("budget", [0, 100, 2000])
def test_an_exception_of_the_output_ends_the_call(samples, budget):
    data = native_samples(samples[(16, 2)])
    with pytest.raises(PermissionError, match="disk is full"):
        vlx.write(FailingWriter(budget), data, 44100)
