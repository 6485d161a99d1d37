"""The compression "qelp" for fsspec, so that fsspec.open(...,
compression="infer") and everything built on it (pandas, dask.bag) read and
write .qlp files."""

import fsspec.compression
import fsspec.utils

from ._file import QelpFile


def _open(infile, mode="rb", **options):
    return QelpFile(infile, mode, **options)


def register():
    # A second import (a reloaded module, two copies on the path) replaces
    # the entry instead of failing.
    fsspec.compression.register_compression("qelp", _open, "qlp", force=True)
