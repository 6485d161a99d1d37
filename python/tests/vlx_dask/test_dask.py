"""vlx.dask.read on a LocalCluster of two worker processes: files of several
frames against vlx.read and against the WAV file that `vlx -d` writes."""

import numpy as np
import pytest

import vlx
import vlx.dask
from helpers import VLX, make_sample, run

FRAME = 294912  # blocks in one of the codec's frames at these levels
BLOCKS = 2 * FRAME + 1234


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = str(tmp_path_factory.mktemp("vlx_dask"))
    return {(bits, channels): make_sample(folder, bits, channels, BLOCKS, seed=bits * channels)
            for bits, channels in [(8, 1), (16, 2), (24, 2)]}


def wav_samples_int32(wav_bytes, header_size, bits, channels):
    """The data chunk of a WAV file as full-scale int32, decoded here from
    the bytes alone: 8-bit is unsigned around 128, 16 and 24 bits signed."""
    raw = np.frombuffer(wav_bytes[header_size:], np.uint8)
    if bits == 8:
        values = (raw.astype(np.int32) - 128) << 24
    elif bits == 16:
        values = raw.view("<i2").astype(np.int32) << 16
    else:
        triples = raw.reshape(-1, 3).astype(np.int32)
        values = (triples[:, 0] << 8) | (triples[:, 1] << 16) | (triples[:, 2] << 24)
    return values.reshape(-1, channels)


@pytest.mark.parametrize("format", [(8, 1), (16, 2), (24, 2)])
def test_against_the_program(dask_client, files, tmp_path, format):
    sample = files[format]
    bits, channels = format
    wav = tmp_path / "restored.wav"
    run(VLX, sample.compressed, wav, "-d")
    restored = wav.read_bytes()
    with vlx.VlxFile(sample.compressed) as f:
        header_size = len(f.wav_header())
    array = vlx.dask.read(sample.compressed, dtype="int32", parts_per_chunk=1)
    assert array.shape == (BLOCKS, channels)
    assert array.chunks[0] == (FRAME, FRAME, 1234)
    got = dask_client.compute(array).result()
    # int32 keeps the file's samples in its top bits.
    np.testing.assert_array_equal(got, wav_samples_int32(restored, header_size, bits, channels))


# (dtype, parts per chunk, the chunks along the frames)
CASES = [("float64", 1, (FRAME, FRAME, 1234)), ("float32", 2, (2 * FRAME, 1234)),
         ("int16", 5, (BLOCKS,)), ("int32", None, None)]


@pytest.mark.parametrize("dtype,per_chunk,chunks", CASES)
@pytest.mark.parametrize("format", [(8, 1), (24, 2)])
def test_same_as_vlx_read(dask_client, files, format, dtype, per_chunk, chunks):
    sample = files[format]
    array = vlx.dask.read(sample.compressed, dtype=dtype, parts_per_chunk=per_chunk)
    if chunks is not None:
        assert array.chunks == (chunks, (format[1],))
    assert array.dtype == np.dtype(dtype)
    whole, _ = vlx.read(sample.compressed, dtype=dtype)
    got = dask_client.compute(array).result()
    assert got.dtype == whole.dtype
    np.testing.assert_array_equal(got, whole)


def test_slices_and_reductions_on_the_workers(dask_client, files):
    sample = files[(16, 2)]
    array = vlx.dask.read("file://" + sample.compressed, dtype="int16", parts_per_chunk=1)
    whole, _ = vlx.read(sample.compressed, dtype="int16")
    window = slice(FRAME - 500, FRAME + 500)
    np.testing.assert_array_equal(dask_client.compute(array[window]).result(), whole[window])
    peak = dask_client.compute(abs(array.astype(np.int32)).max(axis=0)).result()
    np.testing.assert_array_equal(peak, abs(whole.astype(np.int32)).max(axis=0))


def test_bad_arguments(files, tmp_path):
    sample = files[(8, 1)]
    with pytest.raises(ValueError):
        vlx.dask.read(sample.compressed, dtype="uint8")
    with pytest.raises(ValueError):
        vlx.dask.read(sample.compressed, parts_per_chunk=0)
    plain = tmp_path / "plain.vlx"
    plain.write_bytes(b"RIFF" + bytes(100))
    with pytest.raises(vlx.VlxError):
        vlx.dask.read(str(plain))


def test_the_parts_decode_on_both_workers(dask_client, files):
    import distributed

    sample = files[(24, 2)]
    array = vlx.dask.read(sample.compressed, dtype="int32", parts_per_chunk=1)
    futures = dask_client.compute(array.to_delayed().ravel().tolist())
    distributed.wait(futures)
    holders = {worker for found in dask_client.who_has(futures).values() for worker in found}
    assert len(holders) == 2
    whole, _ = vlx.read(sample.compressed, dtype="int32")
    np.testing.assert_array_equal(np.concatenate([f.result() for f in futures]), whole)
