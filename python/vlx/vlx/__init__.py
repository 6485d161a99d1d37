"""vlx: lossless compressed PCM audio, in the shape of the soundfile package.

    import vlx
    samples, rate = vlx.read("song.vlx")              # float64, (frames, channels)
    vlx.write("copy.vlx", samples, rate, level=3000)
    print(vlx.info("song.vlx").frames)

Samples are scaled as soundfile scales them (see VlxFile.read); blocks()
gives the raw decoded bytes. Files are read by name or through any binary
file object with read, seek and tell; an exception that such an object raises
ends the call with that exception. The library works without the
interpreter lock; write() and a file written take ``threads`` for the
encoder, read() of a file by name spreads its parts over ``threads``
Python threads. vlx.dask reads one file as a Dask array split by the
file's frames.
"""

from . import _vlx
from ._file import Info, VlxFile, blocks, info, read, write

__all__ = ["Info", "VlxError", "VlxFile", "blocks", "info", "read", "write"]

VlxError = _vlx.VlxError
VlxError.__module__ = "vlx"
__version__ = _vlx.version
