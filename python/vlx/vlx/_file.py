"""VlxFile and the module functions read, write, info and blocks, in the
shape of the soundfile package.

Reading returns samples scaled as soundfile scales them, for every bit
depth: float64 (the default) and float32 with full scale 1.0, int32 and
int16 with the type's full scale. So an 8-bit file, whose bytes are
unsigned with 128 for silence, reads as (byte - 128) / 128 in floats and
(byte - 128) * 256 in int16; blocks() gives the bytes themselves.
"""

import builtins
import concurrent.futures
import errno
import io
import operator
import os

import numpy as np

from . import _vlx
from ._pcm import as_blocks, default_bits, to_pcm

_KINDS = {np.dtype(np.float64): 0, np.dtype(np.float32): 1, np.dtype(np.int32): 2,
          np.dtype(np.int16): 3}
_LEVELS = (1000, 2000, 3000, 4000, 5000)


def _kind(dtype):
    try:
        return _KINDS[np.dtype(dtype)]
    except (KeyError, TypeError):
        raise ValueError(f"dtype must be float64, float32, int32 or int16, not {dtype!r}") from None


def _is_name(file):
    return isinstance(file, (str, bytes, os.PathLike))


def _tag_value(value):
    """Text fields (zero-terminated UTF-8) as str, others as bytes."""
    if value.endswith(b"\0"):
        try:
            return value[:-1].decode("utf-8")
        except UnicodeDecodeError:
            pass
    return value


class Info:
    """What info() tells about a compressed file."""

    def __init__(self, name, properties):
        self.name = name
        self.samplerate = properties["sample_rate"]
        self.channels = properties["channels"]
        self.frames = properties["total_blocks"]
        self.bits_per_sample = properties["bits_per_sample"]
        self.level = properties["level"]
        self.format_version = properties["format_version"]
        self.duration = self.frames / self.samplerate if self.samplerate else 0.0

    def __repr__(self):
        return (f"{self.name}\nsamplerate: {self.samplerate} Hz\nchannels: {self.channels}\n"
                f"frames: {self.frames}\nbits_per_sample: {self.bits_per_sample}\n"
                f"level: {self.level}\nduration: {self.duration:.3f} s")


class VlxFile:
    """A compressed audio file, read ("r") or written ("w").

    Reading: ``file`` is a path or a binary file object with read, seek and tell
    (then the file is read through the library's callbacks and its tags
    cannot be saved). ``frames``, ``samplerate``, ``channels`` and
    ``bits_per_sample`` describe it; ``tags`` is a dict of its tag fields
    (text as str, other values as bytes), changed in place and written by
    save(). read() and seek() move through the audio in frames (a frame is
    one sample of every channel, as in soundfile).

    Writing: ``samplerate`` and ``channels`` are needed; ``bits_per_sample``
    (8, 16 or 24, default 16), ``level`` (1000 to 5000, default 2000) and
    ``threads`` (0: one per processor) as on the command line. write() takes
    samples as write() below does; the tags set in ``tags`` are written when
    the file is closed. The bytes are those of ``vlx IN OUT -cLEVEL`` on the
    canonical WAV file of the same samples.
    """

    def __init__(self, file, mode="r", samplerate=None, channels=None, bits_per_sample=16,
                 level=2000, threads=0):
        self._handle = None
        self._encoder = None
        self._fp = None
        self.name = os.fsdecode(file) if _is_name(file) else getattr(file, "name", "<file>")
        if mode not in ("r", "w"):
            raise ValueError(f"mode must be 'r' or 'w', not {mode!r}")
        self.mode = mode
        if mode == "r":
            self._open_reading(file)
        else:
            self._open_writing(file, samplerate, channels, bits_per_sample, level, threads)

    def _open_reading(self, file):
        if _is_name(file):
            if not os.path.exists(file):
                raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), file)
            try:
                self._handle = _vlx.File(file)
            except _vlx.VlxError:
                # The library opens a name for writing (tags are saved in
                # place); a file it may only read still reads through Python.
                if not os.path.isfile(file) or os.access(file, os.W_OK):
                    raise
                self._fp = builtins.open(file, "rb")
                self._handle = _vlx.File(self._fp)
        else:
            self._handle = _vlx.File(file)
        p = self._handle.properties()
        self.samplerate = p["sample_rate"]
        self.channels = p["channels"]
        self.frames = p["total_blocks"]
        self.bits_per_sample = p["bits_per_sample"]
        self.level = p["level"]
        self.format_version = p["format_version"]
        self._position = 0
        self._load_tags()

    def _load_tags(self):
        fields = self._handle.tag_fields()
        self._tag_flags = {name: flags for name, _, flags in fields}
        self._saved_tags = {name: _tag_value(value) for name, value, _ in fields}
        self.tags = dict(self._saved_tags)

    def _open_writing(self, file, samplerate, channels, bits, level, threads):
        if samplerate is None or channels is None:
            raise TypeError("writing needs samplerate and channels")
        if bits not in (8, 16, 24):
            raise ValueError(f"bits_per_sample must be 8, 16 or 24, not {bits}")
        if level not in _LEVELS:
            raise ValueError(f"level must be one of {_LEVELS}, not {level}")
        if _is_name(file):
            self._fp = builtins.open(file, "w+b")
            file = self._fp
        try:
            self._encoder = _vlx.Encoder(file, samplerate, channels, bits, level, threads)
        except BaseException:
            self._close_fp()
            raise
        self.samplerate, self.channels, self.bits_per_sample = samplerate, channels, bits
        self.level = level
        self.frames = 0
        self.tags = {}

    # ---- reading -----------------------------------------------------------

    def _check(self, mode):
        if self._handle is None and self._encoder is None:
            raise ValueError("I/O operation on a closed file")
        if self.mode != mode:
            raise io.UnsupportedOperation(f"file not open for {'reading' if mode == 'r' else 'writing'}")

    def seek(self, frames, whence=io.SEEK_SET):
        """Moves to frame ``frames`` (from the start, the current frame or
        the end); returns the new position."""
        self._check("r")
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self._position, io.SEEK_END: self.frames}
        if whence not in base:
            raise ValueError(f"invalid whence ({whence})")
        position = base[whence] + frames
        if not 0 <= position <= self.frames:
            raise ValueError(f"position {position} outside the file's 0 to {self.frames} frames")
        self._position = position
        return position

    def tell(self):
        self._check("r")
        return self._position

    def read(self, frames=-1, dtype="float64", always_2d=True):
        """The next ``frames`` frames (all that are left for -1) as an array
        of shape (frames, channels), or (frames,) for a mono file when
        always_2d is False."""
        self._check("r")
        kind = _kind(dtype)
        left = self.frames - self._position
        count = left if frames is None or frames < 0 else min(frames, left)
        data = self._handle.read(self._position, count, kind)
        self._position += data.shape[0]
        if not always_2d and self.channels == 1:
            data = data.reshape(-1)
        return data

    def blocks(self, first=0, count=-1):
        """The decoded bytes of ``count`` blocks (all for -1) from block
        ``first``, laid out as in the WAV file's data chunk."""
        self._check("r")
        if count is None or count < 0:
            count = max(self.frames - first, 0)
        return self._handle.decode(first, count)

    def frame_ranges(self):
        """(first frame, frames) of each part of the file that decodes on
        its own, in order: the split that vlx.dask uses."""
        self._check("r")
        return self._handle.frames()

    def wav_header(self):
        """The bytes of the original WAV file in front of its audio."""
        self._check("r")
        return self._handle.wav_part(0)

    def save(self, as_id3v1=False):
        """Writes ``tags`` to the end of the file (as a 128-byte ID3v1 block
        with as_id3v1, which keeps only its fields)."""
        self._check("r")
        for name in self._saved_tags:
            if name not in self.tags:
                self._handle.tag_set(name, None, 0)
        for name, value in self.tags.items():
            if isinstance(value, str):
                value = value.encode("utf-8") + b"\0"
            elif not isinstance(value, (bytes, bytearray, memoryview)):
                raise TypeError(f"tag {name!r}: a value is str or bytes, not {type(value).__name__}")
            self._handle.tag_set(name, bytes(value), self._tag_flags.get(name, 0))
        self._handle.tag_save(as_id3v1)
        self._load_tags()

    # ---- writing -----------------------------------------------------------

    def write(self, data):
        """Appends samples: an array of shape (frames, channels), or
        (frames,) for one channel."""
        self._check("w")
        array = as_blocks(data)
        if array.shape[1] != self.channels:
            raise ValueError(f"{array.shape[1]} channels given to a file of {self.channels}")
        self._encoder.write(to_pcm(array, self.bits_per_sample))
        self.frames += array.shape[0]

    # ---- both --------------------------------------------------------------

    def _close_fp(self):
        if self._fp is not None:
            self._fp.close()
            self._fp = None

    def close(self):
        """Closes the file; a file being written is completed first."""
        try:
            if self._encoder is not None:
                encoder, self._encoder = self._encoder, None
                for name, value in self.tags.items():
                    encoder.set_tag(name, value)
                encoder.finish()
            if self._handle is not None:
                self._handle.close()
                self._handle = None
        finally:
            self._close_fp()

    @property
    def closed(self):
        return self._handle is None and self._encoder is None

    def __len__(self):
        return self.frames

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if exception[0] is not None and self._encoder is not None:
            # An unfinished file is dropped as it is, not completed.
            self._encoder.close()
            self._encoder = None
        self.close()

    def __del__(self):
        if getattr(self, "_encoder", None) is not None:
            self._encoder.close()
        if getattr(self, "_fp", None) is not None:
            self._fp.close()


def _processors():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _read_in_parts(name, start, count, dtype, threads, f):
    """Frames start to start + count of the file `name`, whose open VlxFile
    is `f`, the parts it decodes in spread over `threads` Python threads,
    each with its own VlxFile (the library decodes one open file on one
    thread, without the interpreter lock). None when one part holds them."""
    end = start + count
    pieces = [(max(first, start), min(first + blocks, end))
              for first, blocks in f.frame_ranges() if first < end and first + blocks > start]
    threads = min(threads or _processors(), len(pieces))
    if threads < 2:
        return None
    out = np.empty((count, f.channels), np.dtype(dtype))

    def decode(piece):
        lo, hi = piece
        with VlxFile(name) as part:
            part.seek(lo)
            out[lo - start:hi - start] = part.read(hi - lo, dtype)

    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        list(pool.map(decode, pieces))
    return out


def read(file, frames=-1, start=0, stop=None, dtype="float64", always_2d=True, threads=0):
    """(samples, samplerate) of ``file`` (a path or a file object): frames
    ``start`` up to ``stop`` (or ``frames`` of them; -1 for all), shape
    (frames, channels). A file read by name is decoded on up to ``threads``
    threads (0: one per processor), one of its parts at a time on each; a
    file object is read on the calling thread. No count changes a sample."""
    threads = operator.index(threads)
    if not 0 <= threads <= 1024:
        raise ValueError(f"threads must be 0 (one per processor) to 1024, not {threads}")
    with VlxFile(file) as f:
        if start < 0:
            start += f.frames
        f.seek(min(max(start, 0), f.frames))
        if stop is not None:
            if stop < 0:
                stop += f.frames
            frames = max(min(stop, f.frames) - f.tell(), 0)
        first = f.tell()
        count = f.frames - first if frames is None or frames < 0 else min(frames, f.frames - first)
        data = None
        if threads != 1 and _is_name(file) and count > 0:
            _kind(dtype)
            data = _read_in_parts(file, first, count, dtype, threads, f)
            if data is not None and not always_2d and f.channels == 1:
                data = data.reshape(-1)
        if data is None:
            data = f.read(count, dtype, always_2d)
        return data, f.samplerate


def write(file, data, samplerate, level=2000, bits_per_sample=None, threads=0, tags=None):
    """Writes ``data`` (shape (frames, channels) or (frames,)) as a
    compressed file at ``level``. ``bits_per_sample`` defaults to the
    samples' type: 8 for uint8, 16 for int16 and floats, 24 for int32."""
    array = as_blocks(data)
    bits = bits_per_sample if bits_per_sample is not None else default_bits(array.dtype)
    with VlxFile(file, "w", samplerate, array.shape[1], bits, level, threads) as f:
        f.tags.update(tags or {})
        if array.shape[0]:
            f._encoder.expect_blocks(array.shape[0])
        f.write(array)


def info(file):
    """The properties of ``file`` as an Info object."""
    with VlxFile(file) as f:
        return Info(f.name, f._handle.properties())


def blocks(file, first=0, count=-1):
    """The decoded bytes of ``count`` blocks (all for -1) from block
    ``first`` of ``file``, as in the WAV file's data chunk."""
    with VlxFile(file) as f:
        return f.blocks(first, count)
