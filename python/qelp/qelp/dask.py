"""qelp on a Dask cluster: one stream split across the workers.

A qelp stream can be listed block by block from its end without decoding
(each block ends with its own length), and its blocks decode on their own,
so one large file becomes many tasks:

    import qelp.dask
    chunks = qelp.dask.decompress("big.qlp")          # a bag of byte chunks
    chunks.to_file("big")                             # the bytes of qelp -d
    lines = qelp.dask.read_text("big.log.qlp")        # a bag of lines
    qelp.dask.compress("big", "big.qlp", {"block_size": 9})  # the bytes of qelp -b9

Paths may be anything fsspec opens; every worker opens the file itself, so
it must see the same path. A stream that cannot be listed (no stream header
at its start, cut short, damaged framing) is decoded in one task, with a
warning, and fails there as `qelp -d` fails on it. to_file() and compress()
keep only a few tasks more in flight than the cluster runs at once, so a
large output never gathers in memory.

dask.bag.read_text("logs/*.qlp") and the like need nothing of this module,
only the compression that importing qelp registers with fsspec; on a
distributed cluster the workers must know it too, before they unpickle
their tasks: register(client) makes every worker, present and future,
import qelp (as would `dask worker --preload qelp`).
"""

import collections
import itertools
import os
import warnings

import dask
import dask.bag
import fsspec

from . import _qelp
from ._options import check

__all__ = ["QelpBag", "compress", "decompress", "list_blocks", "read_text", "register"]

# QELP_ERROR_NOT_LISTABLE of the library.
_NOT_LISTABLE = 12
# Uncompressed bytes a task aims at when the caller does not choose.
_TASK_BYTES = 8 << 20


class Block:
    """One listed block: where it starts in the file, its length there, the
    bytes it holds and the number of its stream in a file of several."""

    __slots__ = ("offset", "compressed_size", "decompressed_size", "stream_index")

    def __init__(self, offset, compressed_size, decompressed_size, stream_index):
        self.offset, self.compressed_size = offset, compressed_size
        self.decompressed_size, self.stream_index = decompressed_size, stream_index

    def __repr__(self):
        return (f"Block(offset={self.offset}, compressed_size={self.compressed_size}, "
                f"decompressed_size={self.decompressed_size}, stream_index={self.stream_index})")


class _ImportQelp:
    """A worker plugin whose unpickling alone imports qelp, and with it the
    fsspec compression, in the worker's process."""

    name = "qelp"

    def setup(self, worker):
        pass


def register(client):
    """Makes the workers of ``client`` (also those that join later) import
    qelp, so that fsspec there opens .qlp files: needed for plain
    dask.bag.read_text, dask.dataframe.read_csv and the like on a
    distributed cluster, not for the functions of this module."""
    client.register_worker_plugin(_ImportQelp(), name=_ImportQelp.name)


def _open(path, mode, storage_options):
    return fsspec.open(path, mode, **(storage_options or {}))


def list_blocks(path, storage_options=None):
    """The blocks of the stream at ``path`` in order, or None when the
    stream cannot be listed."""
    with _open(path, "rb", storage_options) as f:
        size = f.seek(0, 2)

        def read_at(offset, count):
            f.seek(offset)
            return f.read(count)

        try:
            found = _qelp.list_blocks(read_at, size)
        except _qelp.QelpError as error:
            if error.code == _NOT_LISTABLE:
                return None
            raise
    return [Block(*entry) for entry in found]


def _groups(blocks, blocks_per_task):
    """Runs of consecutive blocks, one per task."""
    if blocks_per_task is None:
        largest = max((b.decompressed_size for b in blocks), default=1)
        blocks_per_task = max(1, _TASK_BYTES // max(largest, 1))
    if blocks_per_task < 1:
        raise ValueError(f"blocks_per_task must be at least 1, not {blocks_per_task}")
    return [blocks[i:i + blocks_per_task] for i in range(0, len(blocks), blocks_per_task)]


def _decode_blocks(path, storage_options, spans):
    """The bytes of the blocks at `spans` [(offset, length), ...], which
    follow each other in the file, read in one piece."""
    start = spans[0][0]
    end = spans[-1][0] + spans[-1][1]
    with _open(path, "rb", storage_options) as f:
        f.seek(start)
        raw = f.read(end - start)
    return b"".join(_qelp.decompress_block(raw[offset - start:offset - start + length])
                    for offset, length in spans)


def _decode_part(path, storage_options, spans):
    return [_decode_blocks(path, storage_options, spans)]


def _decode_whole(path, storage_options):
    with _open(path, "rb", storage_options) as f:
        return _qelp.decompress(f.read(), 1)


def _decode_whole_part(path, storage_options):
    return [_decode_whole(path, storage_options)]


def _spans(group):
    return [(b.offset, b.compressed_size) for b in group]


def _warn_unlisted(path):
    warnings.warn(f"{path}: the stream's blocks cannot be listed; it is decoded in one task",
                  RuntimeWarning, stacklevel=3)


class QelpBag(dask.bag.Bag):
    """A bag of the byte chunks of a stream, in order; to_file() writes them."""

    def to_file(self, path, client=None, storage_options=None):
        """Writes the chunks in order to ``path`` (a name, a URL or a binary
        file object); returns the bytes written."""
        client = client if client is not None else getattr(self, "_qelp_client", None)
        return _write_in_order(self.to_delayed(), path, client, storage_options,
                               lambda chunks: chunks)


def _default_client():
    """The distributed client dask would compute on, or None."""
    try:
        import distributed
        return distributed.default_client()
    except (ImportError, ValueError):
        return None


def _results_in_order(parts, client):
    """The computed `parts`, in order, with only a few more in flight than
    the cluster runs at once: the output of a large file never gathers in
    the workers' memory or in this one's."""
    if client is None:
        client = _default_client()
    if client is None:
        step = max(2, os.cpu_count() or 1)
        for start in range(0, len(parts), step):
            yield from dask.compute(*parts[start:start + step])
        return
    window = max(4, 2 * sum(client.nthreads().values()))
    queued = iter(parts)
    running = collections.deque(client.compute(part) for part in itertools.islice(queued, window))
    while running:
        future = running.popleft()
        result = future.result()
        future.release()
        running.extend(client.compute(part) for part in itertools.islice(queued, 1))
        yield result


def _write_in_order(parts, out, client, storage_options, pieces, head=b""):
    """Computes `parts` (on `client`, else on dask's default scheduler) and
    writes each one's pieces to `out` in order, after `head`."""
    written = 0

    def emit(target):
        nonlocal written
        target.write(head)
        written += len(head)
        for result in _results_in_order(list(parts), client):
            for piece in pieces(result):
                target.write(piece)
                written += len(piece)

    if hasattr(out, "write"):
        emit(out)
    else:
        with _open(out, "wb", storage_options) as target:
            emit(target)
    return written


def decompress(path_or_url, client=None, blocks_per_task=None, storage_options=None):
    """The stream at ``path_or_url`` as a QelpBag of byte chunks, each the
    output of ``blocks_per_task`` consecutive blocks (by default as many as
    make about 8 MB) decoded on a worker. ``client`` is used by to_file();
    compute() uses dask's default scheduler, as for any bag."""
    blocks = list_blocks(path_or_url, storage_options)
    if blocks is None:
        _warn_unlisted(path_or_url)
        parts = [dask.delayed(_decode_whole_part, pure=True)(path_or_url, storage_options)]
    else:
        parts = [dask.delayed(_decode_part, pure=True)(path_or_url, storage_options, _spans(g))
                 for g in _groups(blocks, blocks_per_task)]
    bag = dask.bag.from_delayed(parts)
    result = QelpBag(bag.dask, bag.name, bag.npartitions)
    result._qelp_client = client
    return result


def _compress_slices(path, storage_options, start, end, options):
    o = options
    with _open(path, "rb", storage_options) as f:
        f.seek(start)
        data = f.read(end - start)
    view = memoryview(data)
    return b"".join(_qelp.compress_block(view[i:i + o.block_size], o.block_size, o.order,
                                         o.record_size, o.incremental)
                    for i in range(0, len(data), o.block_size))


def compress(path_or_url, out, options=None, client=None, blocks_per_task=None,
             storage_options=None):
    """Compresses the file at ``path_or_url`` into ``out`` (a name, a URL or
    a binary file object): the input cut every block_size bytes, the slices
    compressed on the workers, ``blocks_per_task`` at a time (by default
    about 8 MB), and joined in order after one stream header. ``options``
    is a dict of qelp.compress()'s keywords (threads is not used: each
    block is one task's work). The bytes are those of the qelp program with
    the same options. Returns the compressed size."""
    options = dict(options or {})
    options.pop("threads", None)
    o = check(**options)
    with _open(path_or_url, "rb", storage_options) as f:
        size = f.seek(0, 2)
    per_task = blocks_per_task or max(1, _TASK_BYTES // o.block_size)
    if per_task < 1:
        raise ValueError(f"blocks_per_task must be at least 1, not {per_task}")
    step = per_task * o.block_size
    tasks = [dask.delayed(_compress_slices, pure=True)(path_or_url, storage_options, start,
                                                       min(start + step, size), o)
             for start in range(0, size, step)]
    head = _qelp.stream_header(o.block_size, o.order, o.record_size, o.incremental)
    return _write_in_order(tasks, out, client, storage_options, lambda piece: [piece], head)


def _split_lines(data):
    """Complete lines (newline kept) and the piece after the last newline."""
    parts = data.split(b"\n")
    return [p + b"\n" for p in parts[:-1]], parts[-1]


def _text_partition(path, storage_options, all_spans, first, end, encoding, errors):
    """The lines whose newline lies in blocks first to end - 1 (and, for the
    last task, the final line without one). A line that began in earlier
    blocks is completed by decoding them backwards until a newline shows."""
    spans = all_spans[first:end]
    last = end == len(all_spans)
    data = _decode_blocks(path, storage_options, spans) if spans else b""
    if not last and b"\n" not in data:
        # No line ends here: the task that holds the end of this one reads
        # back over these blocks, so a line of many blocks is decoded twice
        # at most, never once per task.
        return []
    prefix = []
    for span in reversed(all_spans[:first]):
        before = _decode_blocks(path, storage_options, [span])
        newline = before.rfind(b"\n")
        prefix.append(before[newline + 1:])
        if newline >= 0:
            break
    lines, tail = _split_lines(b"".join(reversed(prefix)) + data)
    if last and tail:
        lines.append(tail)
    return [line.decode(encoding, errors) for line in lines]


def _text_whole(path, storage_options, encoding, errors):
    lines, tail = _split_lines(_decode_whole(path, storage_options))
    if tail:
        lines.append(tail)
    return [line.decode(encoding, errors) for line in lines]


def read_text(path, encoding="utf-8", errors="strict", blocks_per_task=None,
              storage_options=None):
    """The lines of the text in the stream at ``path`` as a Dask bag of str
    (each with its newline, as dask.bag.read_text gives them), split inside
    the one file by its blocks. Lines run across block boundaries whole.
    The encoding must keep the byte 0x0A for the newline alone (UTF-8,
    ASCII, Latin-1 and the like)."""
    blocks = list_blocks(path, storage_options)
    if blocks is None:
        _warn_unlisted(path)
        parts = [dask.delayed(_text_whole, pure=True)(path, storage_options, encoding, errors)]
    else:
        # The block list goes into the graph once; each task takes its range.
        all_spans = dask.delayed(_spans(blocks), pure=True)
        parts = []
        first = 0
        for group in _groups(blocks, blocks_per_task) or [[]]:
            parts.append(dask.delayed(_text_partition, pure=True)(
                path, storage_options, all_spans, first, first + len(group), encoding, errors))
            first += len(group)
    return dask.bag.from_delayed(parts)
