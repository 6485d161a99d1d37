"""vlx.read and VlxFile on files the vlx program wrote, against what sox
reads from the original WAV files."""

import io

import numpy as np
import pytest

import vlx
from helpers import FORMATS, run


def sox_samples(wav, channels, *encoding):
    raw = run("sox", "-D", wav, "-t", "raw", *encoding, "-")
    return raw


def sox_array(wav, channels, kind):
    """The samples sox reads, without dither, widened as sox widens them."""
    if kind == "int16":
        raw = sox_samples(wav, channels, "-e", "signed", "-b", "16")
        return np.frombuffer(raw, "<i2").reshape(-1, channels)
    if kind == "int32":
        raw = sox_samples(wav, channels, "-e", "signed", "-b", "32")
        return np.frombuffer(raw, "<i4").reshape(-1, channels)
    raw = sox_samples(wav, channels, "-e", "floating-point", "-b", "32")
    return np.frombuffer(raw, "<f4").reshape(-1, channels)


def need_sox():
    import shutil

    if shutil.which("sox") is None:
        pytest.skip("sox is not installed")


# int16 is compared where sox widens exactly (8 and 16 bits); sox rounds
# 24-bit samples to 16 where the scaling of soundfile truncates.
CASES = [(f, kind) for f in FORMATS for kind in ("int16", "int32", "float32") if not (kind == "int16" and f[0] == 24)]


@pytest.mark.parametrize("format,dtype", CASES, ids=[f"{b}bit-{c}ch-{k}" for (b, c), k in CASES])
def test_read_matches_sox(samples, format, dtype):
    need_sox()
    sample = samples[format]
    data, rate = vlx.read(sample.compressed, dtype=dtype)
    assert rate == 44100
    assert data.dtype == np.dtype(dtype)
    assert data.shape == (sample.blocks, sample.channels)
    np.testing.assert_array_equal(data, sox_array(sample.wav, sample.channels, dtype))


@pytest.mark.parametrize("format", FORMATS)
def test_float64_is_float32_exactly_and_full_scale_is_one(samples, format):
    sample = samples[format]
    wide, _ = vlx.read(sample.compressed)
    narrow, _ = vlx.read(sample.compressed, dtype="float32")
    assert wide.dtype == np.float64
    np.testing.assert_array_equal(wide, narrow.astype(np.float64))
    assert wide.min() >= -1.0 and wide.max() < 1.0


@pytest.mark.parametrize("channels", [1, 2])
def test_eight_bit_is_scaled_and_blocks_are_the_raw_bytes(samples, channels):
    sample = samples[(8, channels)]
    raw = np.frombuffer(sample.data_chunk(), np.uint8).reshape(-1, channels)
    as_int16, _ = vlx.read(sample.compressed, dtype="int16")
    np.testing.assert_array_equal(as_int16, (raw.astype(np.int16) - 128) * 256)
    as_float, _ = vlx.read(sample.compressed)
    np.testing.assert_array_equal(as_float, (raw.astype(np.float64) - 128) / 128)
    assert vlx.blocks(sample.compressed) == sample.data_chunk()


@pytest.mark.parametrize("format", FORMATS)
def test_blocks_are_the_wav_data_chunk(samples, format):
    sample = samples[format]
    chunk = sample.data_chunk()
    align = sample.bits // 8 * sample.channels
    assert vlx.blocks(sample.compressed) == chunk
    assert vlx.blocks(sample.compressed, 100, 7) == chunk[100 * align:107 * align]
    assert vlx.blocks(sample.compressed, sample.blocks - 3) == chunk[-3 * align:]


# (frames, start, stop): what read() selects, as slices of the whole.
RANGES = [(-1, 0, None), (10, 0, None), (10, 5, None), (-1, 4990, None), (-1, 0, 100),
          (-1, 50, -50), (-1, -20, None), (100, 5000, None), (0, 0, None)]


@pytest.mark.parametrize("frames,start,stop", RANGES)
def test_read_ranges(samples, frames, start, stop):
    sample = samples[(16, 2)]
    whole, _ = vlx.read(sample.compressed, dtype="int16")
    part, _ = vlx.read(sample.compressed, frames=frames, start=start, stop=stop, dtype="int16")
    begin = start if start >= 0 else start + len(whole)
    if stop is not None:
        end = stop if stop >= 0 else stop + len(whole)
    else:
        end = len(whole) if frames < 0 else begin + frames
    np.testing.assert_array_equal(part, whole[begin:end])


def test_vlxfile_seek_read_tell(samples):
    sample = samples[(24, 2)]
    whole, _ = vlx.read(sample.compressed, dtype="int32")
    with vlx.VlxFile(sample.compressed) as f:
        assert (f.frames, f.samplerate, f.channels, f.bits_per_sample, f.level) == (
            sample.blocks, 44100, 2, 24, 2000)
        assert len(f) == sample.blocks
        assert f.seek(1000) == 1000
        np.testing.assert_array_equal(f.read(10, dtype="int32"), whole[1000:1010])
        assert f.tell() == 1010
        assert f.seek(-5, io.SEEK_CUR) == 1005
        np.testing.assert_array_equal(f.read(3, dtype="int32"), whole[1005:1008])
        assert f.seek(-4, io.SEEK_END) == sample.blocks - 4
        np.testing.assert_array_equal(f.read(dtype="int32"), whole[-4:])
        assert f.read(dtype="int32").shape == (0, 2)
        with pytest.raises(ValueError):
            f.seek(sample.blocks + 1)
    with pytest.raises(ValueError):
        f.read()


def test_mono_one_dimensional_on_request(samples):
    sample = samples[(16, 1)]
    two, _ = vlx.read(sample.compressed, dtype="int16")
    one, _ = vlx.read(sample.compressed, dtype="int16", always_2d=False)
    assert two.shape == (sample.blocks, 1) and one.shape == (sample.blocks,)
    np.testing.assert_array_equal(one, two[:, 0])


def test_info(samples):
    sample = samples[(16, 2)]
    found = vlx.info(sample.compressed)
    assert (found.samplerate, found.channels, found.frames, found.bits_per_sample) == (
        44100, 2, sample.blocks, 16)
    assert found.duration == pytest.approx(sample.blocks / 44100)


@pytest.mark.parametrize("dtype", ["uint8", "int64", "float16", "nonsense"])
def test_unknown_dtypes(samples, dtype):
    with pytest.raises(ValueError):
        vlx.read(samples[(8, 1)].compressed, dtype=dtype)


def test_not_a_compressed_file(tmp_path):
    path = tmp_path / "plain.vlx"
    path.write_bytes(b"RIFF" + bytes(100))
    with pytest.raises(vlx.VlxError) as caught:
        vlx.read(str(path))
    assert isinstance(caught.value, OSError) and caught.value.code == 1002
    assert caught.value.text == vlx._vlx.error_text(1002)
    with pytest.raises(FileNotFoundError):
        vlx.read(str(tmp_path / "missing.vlx"))


class Flaky(io.RawIOBase):
    """A file object over bytes whose read raises from the `fail_at`-th call on."""

    def __init__(self, data, fail_at=None):
        self.inner = io.BytesIO(data)
        self.calls = 0
        self.fail_at = fail_at

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        self.calls += 1
        if self.fail_at is not None and self.calls >= self.fail_at:
            raise KeyError("the medium went away")
        return self.inner.readinto(buffer)

    def seek(self, offset, whence=io.SEEK_SET):
        return self.inner.seek(offset, whence)

    def tell(self):
        return self.inner.tell()


# What a file object gives, each read as the same file by name reads.
SOURCES = {
    "open file": lambda path: open(path, "rb"),
    "BytesIO": lambda path: io.BytesIO(open(path, "rb").read()),
    "raw object": lambda path: Flaky(open(path, "rb").read()),
    "buffered": lambda path: io.BufferedReader(Flaky(open(path, "rb").read()), 7),
}


@pytest.mark.parametrize("source", list(SOURCES))
@pytest.mark.parametrize("format", [(8, 2), (24, 1)])
def test_file_objects_read_as_names(samples, source, format):
    sample = samples[format]
    by_name, rate = vlx.read(sample.compressed, dtype="int32")
    with SOURCES[source](sample.compressed) as f:
        with vlx.VlxFile(f) as opened:
            assert (opened.frames, opened.channels) == (sample.blocks, sample.channels)
            np.testing.assert_array_equal(opened.read(dtype="int32"), by_name)
            opened.seek(17)
            np.testing.assert_array_equal(opened.read(5, dtype="int32"), by_name[17:22])
        f.seek(0)
        assert vlx.blocks(f, 3, 4) == vlx.blocks(sample.compressed, 3, 4)
        f.seek(0)
        assert vlx.info(f).frames == sample.blocks


def test_an_exception_of_the_file_object_ends_the_call(samples):
    """Raised while the file is opened and while it is decoded: the caller
    gets the exception itself, at every point of the reads."""
    data = open(samples[(16, 2)].compressed, "rb").read()
    opened_after = None
    for fail_at in range(1, 200):
        source = Flaky(data, fail_at)
        try:
            f = vlx.VlxFile(source)
        except KeyError:
            continue
        opened_after = opened_after or fail_at
        with f:
            with pytest.raises(KeyError, match="went away"):
                f.read()
        break
    assert opened_after is not None, "the file never opened"


# (frames, start, stop) across the parts of a file of three.
PARTED = [(-1, 0, None), (-1, 294000, 295000), (10, 294910, None), (-1, 589823, None),
          (-1, 100, 200), (-1, -5, None)]


@pytest.mark.parametrize("threads", [0, 2, 3])
@pytest.mark.parametrize("frames,start,stop", PARTED)
def test_threads_change_no_sample(long_sample, threads, frames, start, stop):
    one, _ = vlx.read(long_sample.compressed, frames, start, stop, dtype="int16", threads=1)
    many, rate = vlx.read(long_sample.compressed, frames, start, stop, dtype="int16",
                          threads=threads)
    assert rate == 44100 and many.dtype == one.dtype
    np.testing.assert_array_equal(many, one)
    flat, _ = vlx.read(long_sample.compressed, frames, start, stop, dtype="int16",
                       always_2d=False, threads=threads)
    np.testing.assert_array_equal(flat, one[:, 0])


def test_threads_out_of_range(long_sample):
    for threads in (-1, 1025):
        with pytest.raises(ValueError):
            vlx.read(long_sample.compressed, threads=threads)


class Lying(io.BytesIO):
    """Answers reads from the `after`-th on with what `answer` makes of the
    bytes asked for."""

    def __init__(self, data, answer, after):
        super().__init__(data)
        self.answer, self.after, self.calls = answer, after, 0

    def read(self, size=-1):
        self.calls += 1
        wanted = super().read(size)
        return self.answer(wanted) if self.calls >= self.after else wanted


# (what a read gives instead of the bytes asked, the exception)
LIES = [(lambda wanted: wanted + b"\0" * 16, ValueError),
        (lambda wanted: wanted.decode("latin-1"), TypeError),
        (lambda wanted: None, TypeError)]


@pytest.mark.parametrize("answer,error", LIES)
def test_a_file_object_that_misbehaves(samples, answer, error):
    """At any of the reads, those that open the file and those that decode."""
    data = open(samples[(16, 2)].compressed, "rb").read()
    honest = Lying(data, None, float("inf"))
    with vlx.VlxFile(honest) as f:
        opening = honest.calls
        f.read()
    assert honest.calls > opening
    for after in sorted({1, opening // 2 + 1, opening, opening + 1, honest.calls}):
        with pytest.raises(error):
            with vlx.VlxFile(Lying(data, answer, after)) as f:
                f.read()
