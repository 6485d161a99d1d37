"""vlx on a Dask cluster: one compressed file as a Dask array.

The file's seek table lists its frames, each of which decodes on its own,
so the samples become one chunk per few frames, each decoded on a worker:

    import vlx.dask
    samples = vlx.dask.read("concert.vlx")      # dask array (frames, channels)
    peak = abs(samples).max().compute()
    rate = vlx.info("concert.vlx").samplerate

Samples are scaled as vlx.read scales them, for the same dtype. Paths may
be anything fsspec opens; every worker opens the file itself, so it must
see the same path.
"""

import dask
import dask.array
import fsspec
import numpy as np

from ._file import VlxFile, _kind

__all__ = ["read"]

# Decoded bytes a chunk aims at (in the dtype asked for) when the caller
# does not choose: a few of the codec's frames at every format.
_CHUNK_BYTES = 16 << 20


def _open(path, storage_options):
    return fsspec.open(path, "rb", **(storage_options or {}))


def _read_range(path, storage_options, first, count, dtype):
    with _open(path, storage_options) as raw, VlxFile(raw) as f:
        f.seek(first)
        data = f.read(count, dtype)
    if data.shape[0] != count:
        raise EOFError(f"{path}: {data.shape[0]} of {count} frames from frame {first}")
    return data


def _chunks(ranges, per_chunk):
    """(first frame, frames) of each chunk: `per_chunk` parts at a time."""
    found = []
    for i in range(0, len(ranges), per_chunk):
        group = ranges[i:i + per_chunk]
        first = group[0][0]
        found.append((first, group[-1][0] + group[-1][1] - first))
    return found


def read(path, dtype="float64", parts_per_chunk=None, storage_options=None):
    """The samples of the file at ``path`` as a Dask array of shape
    (frames, channels) and type ``dtype`` (as vlx.read takes it), chunked
    along the frames at the boundaries of the parts the file decodes in
    (VlxFile.frame_ranges), ``parts_per_chunk`` of them per chunk (by
    default as many as make about 16 MB)."""
    dtype = np.dtype(dtype)
    _kind(dtype)  # ValueError for a type read() does not give
    with _open(path, storage_options) as raw, VlxFile(raw) as f:
        channels = f.channels
        ranges = [r for r in f.frame_ranges() if r[1] > 0]
    if parts_per_chunk is None:
        largest = max((blocks for _, blocks in ranges), default=1)
        parts_per_chunk = max(1, _CHUNK_BYTES // (largest * channels * dtype.itemsize))
    if parts_per_chunk < 1:
        raise ValueError(f"parts_per_chunk must be at least 1, not {parts_per_chunk}")
    pieces = [dask.array.from_delayed(
                  dask.delayed(_read_range, pure=True)(path, storage_options, first, count, dtype),
                  shape=(count, channels), dtype=dtype)
              for first, count in _chunks(ranges, parts_per_chunk)]
    if not pieces:
        return dask.array.zeros((0, channels), dtype=dtype)
    return dask.array.concatenate(pieces, axis=0)
