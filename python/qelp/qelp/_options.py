"""The compression options, named and ranged as on the qelp command line.

``block_size`` is counted as the command line's -b counts it, in units of
100 kB (1 to 41, default 17); the library takes the 32768-multiple at or
above that many bytes, so 1 gives 131072 bytes and 17 gives 1703936.
"""

import operator
from typing import NamedTuple

DEFAULT_BLOCK_SIZE = 17


class Options(NamedTuple):
    """Checked options in the library's units (block_size in bytes)."""

    block_size: int
    order: int
    record_size: int
    incremental: bool
    threads: int


def _integer(name, value):
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def block_bytes(block_size):
    """The bytes per block that -b<block_size> gives (block_size 1 to 41)."""
    block_size = _integer("block_size", block_size)
    if not 1 <= block_size <= 41:
        raise ValueError(f"block_size must be 1 to 41 (units of 100 kB), not {block_size}")
    return (block_size * 100000 + 32767) & 0x7FFF8000


def check(block_size=DEFAULT_BLOCK_SIZE, order=6, record_size=1, incremental=False, threads=0):
    """Options checked against the command line's ranges; ValueError outside
    them, TypeError for a value that is not an integer."""
    order = _integer("order", order)
    if not (order == 0 or 3 <= order <= 255):
        raise ValueError(f"order must be 0 or 3 to 255, not {order}")
    record_size = _integer("record_size", record_size)
    if not 1 <= record_size <= 127:
        raise ValueError(f"record_size must be 1 to 127, not {record_size}")
    threads = _integer("threads", threads)
    if not 0 <= threads <= 1024:
        raise ValueError(f"threads must be 0 (one per processor) to 1024, not {threads}")
    return Options(block_bytes(block_size), order, record_size, bool(incremental), threads)


def check_threads(threads):
    """The thread count alone, for decompression."""
    return check(threads=threads).threads
