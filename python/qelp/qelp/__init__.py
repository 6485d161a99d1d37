"""qelp: block-sorting compression of byte streams, in the shape of the
standard library's bz2 and lzma modules.

    import qelp
    packed = qelp.compress(data)            # bz2.compress
    assert qelp.decompress(packed) == data  # bz2.decompress
    with qelp.open("log.txt.qlp", "rt") as f:
        for line in f: ...

The output is byte for byte that of the qelp command line with the same
options, which are keyword arguments named and ranged as there:

    block_size   1 to 41, in units of 100 kB as -b counts (default 17)
    order        0 (unlimited) or 3 to 255, the sort's context (-o, default 6)
    record_size  1 to 127 (-r, default 1)
    incremental  True: bytes replaced by their differences (-i)
    threads      0 = one per processor, 1 = the calling thread only

No value of ``threads`` changes a byte. The one-shot calls and compression
take 0 by default; reading a stream piece by piece (QelpDecompressor,
QelpFile for reading) takes 1, since a decoder on several threads may hold
back its output, and so the memory, until the end of the input. Options out of range raise
ValueError; what the library reports raises QelpError, with the library's
number in ``code`` and its fixed text in ``text``.

A qelp stream has no end marker: it ends where its input ends, and streams
written one after another read as one. So QelpDecompressor learns that a
stream is complete only from its caller: decompress() gives output as
blocks complete (the last one may wait), flush() says no more input follows
and gives the rest, and only then is ``eof`` True. ``unused_data`` is always
b"", since any bytes after a stream are read as its continuation.

Importing the package registers the compression "qelp" (extension ".qlp")
with fsspec when fsspec is installed. qelp.dask splits one file across a
Dask cluster.
"""

from . import _qelp
from ._file import QelpFile, open
from ._options import block_bytes, check as _check, check_threads as _check_threads

__all__ = ["QelpCompressor", "QelpDecompressor", "QelpError", "QelpFile", "block_bytes",
           "compress", "decompress", "open"]

QelpError = _qelp.QelpError
QelpError.__module__ = "qelp"
__version__ = _qelp.version


def compress(data, block_size=17, *, order=6, record_size=1, incremental=False, threads=0):
    """The qelp stream of ``data`` (a bytes-like object): the bytes of
    ``qelp -b<block_size> -o<order> -r<record_size>`` (-i with incremental)."""
    o = _check(block_size, order, record_size, incremental, threads)
    return _qelp.compress(data, o.block_size, o.order, o.record_size, o.incremental, o.threads)


def decompress(data, *, threads=0):
    """The bytes of the qelp stream (or streams one after another) ``data``."""
    return _qelp.decompress(data, _check_threads(threads))


class QelpCompressor(_qelp.Compressor):
    """Compresses data given piece by piece: compress() returns the stream
    bytes ready so far (often b"" until a block fills), flush() the rest.
    The joined outputs are exactly compress() of the joined inputs."""

    def __new__(cls, block_size=17, *, order=6, record_size=1, incremental=False, threads=0):
        o = _check(block_size, order, record_size, incremental, threads)
        return super().__new__(cls, o.block_size, o.order, o.record_size, o.incremental,
                               o.threads)


class QelpDecompressor(_qelp.Decompressor):
    """Decompresses a stream given piece by piece. decompress(data,
    max_length=-1) returns what is ready, at most max_length bytes when that
    is not negative (needs_input is then False while more waits: call again
    with b""). flush() ends the input and returns the rest; then eof is True.
    """

    def __new__(cls, *, threads=1):
        return super().__new__(cls, _check_threads(threads))


try:
    from . import _fsspec
except ImportError:  # fsspec is optional
    pass
else:
    _fsspec.register()
