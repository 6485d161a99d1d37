"""QelpFile and open(): a qelp stream as a file object.

Reading pulls the underlying file in chunks through a Decompressor and
hands out what it gives; writing pushes through a Compressor. Seeking is
by position in the uncompressed bytes: forward by reading on, backward by
reading again from the start of the stream, as the standard library's
compressed files do.
"""

import builtins
import io
import os

from . import _qelp
from ._options import DEFAULT_BLOCK_SIZE, check, check_threads

# Compressed bytes read from the underlying file per step.
_CHUNK = 1 << 17
# Uncompressed bytes asked of the decompressor per step.
_OUTPUT_STEP = 1 << 20

_READ, _WRITE, _CLOSED = "r", "w", None


class QelpFile(io.BufferedIOBase):
    """A file object over a qelp stream.

    ``filename`` is a path (str, bytes or os.PathLike) or a file object that
    has ``read`` (reading) or ``write`` (writing); a file object passed in
    is not closed with this one. ``mode`` is "r" (the default), "w", "x" or
    "a", with or without "b". When writing, the options are those of
    qelp.compress(); when reading, only ``threads`` is used, and its default
    (None) means 1, as for QelpDecompressor.
    """

    def __init__(self, filename, mode="r", block_size=DEFAULT_BLOCK_SIZE, *, order=6,
                 record_size=1, incremental=False, threads=None):
        self._fp = None
        self._owns_fp = False
        self._state = _CLOSED
        kind = mode.replace("b", "")
        if kind not in ("r", "w", "x", "a") or mode.count("b") > 1:
            raise ValueError(f"invalid mode: {mode!r}")
        if kind == "r":
            self._threads = check_threads(1 if threads is None else threads)
            self._options = None
        else:
            self._options = check(block_size, order, record_size, incremental,
                                  0 if threads is None else threads)
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, kind + "b")
            self._owns_fp = True
        elif hasattr(filename, "read" if kind == "r" else "write"):
            self._fp = filename
        else:
            raise TypeError("filename must be a str, bytes or os.PathLike object, or a file object")
        if kind == "r":
            self._state = _READ
            self._start_reading()
        else:
            self._state = _WRITE
            o = self._options
            self._compressor = _qelp.Compressor(o.block_size, o.order, o.record_size,
                                                o.incremental, o.threads)
            self._position = 0

    # ---- state -------------------------------------------------------------

    def _start_reading(self):
        self._decompressor = _qelp.Decompressor(self._threads)
        self._output = b""
        self._output_at = 0
        self._position = 0
        self._at_end = False

    def _check_open(self):
        if self._state is _CLOSED:
            raise ValueError("I/O operation on closed file")

    def _check_readable(self):
        self._check_open()
        if self._state is not _READ:
            raise io.UnsupportedOperation("File not open for reading")

    def _check_writable(self):
        self._check_open()
        if self._state is not _WRITE:
            raise io.UnsupportedOperation("File not open for writing")

    @property
    def closed(self):
        return self._state is _CLOSED

    @property
    def name(self):
        self._check_open()
        return self._fp.name

    @property
    def mode(self):
        return "rb" if self._state is _READ else "wb"

    def fileno(self):
        self._check_open()
        return self._fp.fileno()

    def readable(self):
        self._check_open()
        return self._state is _READ

    def writable(self):
        self._check_open()
        return self._state is _WRITE

    def seekable(self):
        return self.readable() and self._fp.seekable()

    def close(self):
        if self._state is _CLOSED:
            return
        try:
            if self._state is _WRITE:
                self._fp.write(self._compressor.flush())
                self._compressor = None
            else:
                self._decompressor = None
                self._output = b""
        finally:
            try:
                if self._owns_fp:
                    self._fp.close()
            finally:
                self._fp = None
                self._state = _CLOSED

    # ---- reading -----------------------------------------------------------

    def _fill(self):
        """Makes output available; False at the end of the stream."""
        while self._output_at >= len(self._output):
            if self._at_end:
                return False
            d = self._decompressor
            if d.needs_input:
                chunk = self._fp.read(_CHUNK)
                if chunk:
                    self._output = d.decompress(chunk, _OUTPUT_STEP)
                else:
                    # The stream has no end marker: the end of the file is it.
                    self._output = d.flush()
                    self._at_end = True
            else:
                self._output = d.decompress(b"", _OUTPUT_STEP)
            self._output_at = 0
        return True

    def _take(self, size):
        end = len(self._output) if size < 0 else min(len(self._output), self._output_at + size)
        piece = self._output[self._output_at:end]
        self._output_at = end
        self._position += len(piece)
        return piece

    def read(self, size=-1):
        self._check_readable()
        if size is None or size < 0:
            pieces = []
            while self._fill():
                pieces.append(self._take(-1))
            return b"".join(pieces)
        pieces = []
        while size > 0 and self._fill():
            piece = self._take(size)
            pieces.append(piece)
            size -= len(piece)
        return b"".join(pieces)

    def read1(self, size=-1):
        self._check_readable()
        if size == 0 or not self._fill():
            return b""
        return self._take(size if size is not None and size >= 0 else -1)

    def readinto(self, buffer):
        with memoryview(buffer) as view, view.cast("B") as bytes_view:
            data = self.read(len(bytes_view))
            bytes_view[:len(data)] = data
        return len(data)

    def peek(self, size=0):
        self._check_readable()
        if not self._fill():
            return b""
        return self._output[self._output_at:]

    def readline(self, size=-1):
        self._check_readable()
        if size is None:
            size = -1
        pieces = []
        taken = 0
        while (size < 0 or taken < size) and self._fill():
            newline = self._output.find(b"\n", self._output_at)
            want = -1 if newline < 0 else newline + 1 - self._output_at
            if size >= 0 and (want < 0 or want > size - taken):
                want = size - taken
            piece = self._take(want)
            pieces.append(piece)
            taken += len(piece)
            if newline >= 0 and piece.endswith(b"\n"):
                break
        return b"".join(pieces)

    def seek(self, offset, whence=io.SEEK_SET):
        self._check_readable()
        if not self._fp.seekable():
            raise io.UnsupportedOperation("the underlying file cannot seek")
        if whence == io.SEEK_CUR:
            offset += self._position
        elif whence == io.SEEK_END:
            while self._fill():
                self._take(-1)
            offset += self._position
        elif whence != io.SEEK_SET:
            raise ValueError(f"invalid whence ({whence})")
        if offset < 0:
            offset = 0
        if offset < self._position:
            self._fp.seek(0)
            self._start_reading()
        while self._position < offset and self._fill():
            self._take(offset - self._position)
        return self._position

    def tell(self):
        self._check_open()
        return self._position

    # ---- writing -----------------------------------------------------------

    def write(self, data):
        self._check_writable()
        with memoryview(data) as view:
            size = view.nbytes
            self._fp.write(self._compressor.compress(view))
        self._position += size
        return size

    def flush(self):
        self._check_open()
        # A qelp stream cannot be cut short without ending it: flushing
        # hands on what is compressed so far, nothing more.
        if self._state is _WRITE and hasattr(self._fp, "flush"):
            self._fp.flush()


def open(filename, mode="rb", block_size=DEFAULT_BLOCK_SIZE, encoding=None, errors=None,
         newline=None, *, order=6, record_size=1, incremental=False, threads=None):
    """Opens a qelp stream in binary ("rb", "wb", "xb", "ab") or text ("rt",
    "wt", ...) mode, as bz2.open() does. ``filename`` is a path or a file
    object. Text mode wraps the file in io.TextIOWrapper with ``encoding``,
    ``errors`` and ``newline``; binary mode takes none of them."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    binary = QelpFile(filename, mode.replace("t", ""), block_size, order=order,
                      record_size=record_size, incremental=incremental, threads=threads)
    if "t" in mode:
        return io.TextIOWrapper(binary, io.text_encoding(encoding), errors, newline)
    return binary
