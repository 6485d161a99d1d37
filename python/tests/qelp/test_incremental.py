"""QelpCompressor and QelpDecompressor: any cut of the input gives the
program's bytes; max_length, needs_input, eof and unused_data as the
package documents them."""

import pytest

import qelp
from helpers import mixed_bytes, qelp_cli

DATA = mixed_bytes(500000, seed=31)
STREAM = qelp_cli("-b1", input=DATA)

# Piece sizes to cut inputs into.
CUTS = [1, 1000, 65536, 131072, 131073, 10 ** 6]


def pieces(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


@pytest.mark.parametrize("cut", CUTS)
@pytest.mark.parametrize("threads", [1, 2])
def test_compressor_any_cut(cut, threads):
    if cut == 1:
        data = DATA[:20000]
        expected = qelp_cli("-b1", input=data)
    else:
        data, expected = DATA, STREAM
    c = qelp.QelpCompressor(1, threads=threads)
    out = b"".join(c.compress(p) for p in pieces(data, cut)) + c.flush()
    assert out == expected
    with pytest.raises(ValueError):
        c.compress(b"more")


def test_compressor_of_nothing_is_the_stream_header():
    c = qelp.QelpCompressor()
    assert c.compress(b"") + c.flush() == qelp_cli(input=b"") == qelp.compress(b"")


@pytest.mark.parametrize("cut", CUTS)
@pytest.mark.parametrize("threads", [1, 2])
def test_decompressor_any_cut(cut, threads):
    data = DATA[:5000] if cut == 1 else DATA
    stream = qelp_cli("-b1", input=data) if cut == 1 else STREAM
    d = qelp.QelpDecompressor(threads=threads)
    out = b"".join(d.decompress(p) for p in pieces(stream, cut))
    assert not d.eof
    out += d.flush()
    assert d.eof and d.unused_data == b""
    assert out == data
    with pytest.raises(EOFError):
        d.decompress(b"x")


def test_max_length_zero_gives_nothing_and_keeps_the_input():
    d = qelp.QelpDecompressor()
    assert d.decompress(STREAM, max_length=0) == b""
    assert not d.needs_input
    assert d.decompress(b"") + d.flush() == DATA


@pytest.mark.parametrize("limit", [1, 4096, 100000])
def test_max_length(limit):
    d = qelp.QelpDecompressor()
    out = bytearray()
    chunk = d.decompress(STREAM, max_length=limit)
    assert len(chunk) <= limit
    out += chunk
    steps = 0
    while not d.needs_input:
        chunk = d.decompress(b"", max_length=limit)
        assert len(chunk) <= limit
        out += chunk
        steps += 1
        assert steps <= len(DATA)
    out += d.flush()
    assert bytes(out) == DATA
    if 0 < limit < 131072:
        assert steps > 0


def test_decompressor_cut_stream_fails_at_flush():
    d = qelp.QelpDecompressor()
    d.decompress(STREAM[:-1])
    with pytest.raises(qelp.QelpError):
        d.flush()


def test_streams_joined_decode_as_one():
    second = qelp_cli(input=b"tail")
    d = qelp.QelpDecompressor()
    assert d.decompress(STREAM + second) + d.flush() == DATA + b"tail"
    assert d.unused_data == b""
