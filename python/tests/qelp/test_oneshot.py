"""qelp.compress and qelp.decompress against the qelp program, byte for byte."""

import pytest

import qelp
from helpers import mixed_bytes, qelp_cli

# (keyword options, the same on the command line)
OPTIONS = [
    ({}, []),
    ({"block_size": 1}, ["-b1"]),
    ({"block_size": 1, "order": 0}, ["-b1", "-o0"]),
    ({"block_size": 1, "order": 3, "record_size": 3, "incremental": True}, ["-b1", "-o3", "-r3i"]),
    ({"block_size": 2, "order": 255, "record_size": 127}, ["-b2", "-o255", "-r127"]),
]
# Around the 131072 bytes of -b1, and none at all.
SIZES = [0, 1, 3, 131071, 131072, 131073, 300000]


@pytest.mark.parametrize("options,flags", OPTIONS, ids=[" ".join(f) or "defaults" for _, f in OPTIONS])
@pytest.mark.parametrize("size", SIZES)
def test_compress_is_the_program(options, flags, size):
    data = mixed_bytes(size, seed=size)
    packed = qelp.compress(data, **options)
    assert packed == qelp_cli(*flags, input=data)
    assert qelp.decompress(packed) == data


def test_golden_three_bytes():
    assert qelp.compress(b"abc").hex() == "51500a04010b4248000003000061626300000d"


@pytest.mark.parametrize("threads", [0, 1, 2, 3])
def test_threads_change_no_byte(threads):
    data = mixed_bytes(700000, seed=7)
    expected = qelp_cli("-b1", input=data)
    assert qelp.compress(data, 1, threads=threads) == expected
    assert qelp.decompress(expected, threads=threads) == data


def test_block_size_positional_as_in_bz2():
    data = mixed_bytes(200000, seed=3)
    assert qelp.compress(data, 1) == qelp_cli("-b1", input=data)


def test_decompress_reads_the_program_output_and_streams_one_after_another():
    first, second = mixed_bytes(150000, seed=4), mixed_bytes(5000, seed=5)
    joined = qelp_cli("-b1", input=first) + qelp_cli("-o0", input=second)
    assert qelp.decompress(joined) == first + second
    assert qelp_cli("-d", input=qelp.compress(first, 1) + qelp.compress(second)) == first + second


@pytest.mark.parametrize("data", [bytearray(b"abc" * 1000), memoryview(b"xyz" * 1000)])
def test_bytes_like_inputs(data):
    assert qelp.decompress(qelp.compress(data)) == bytes(data)


# (keyword options, the exception)
BAD_OPTIONS = [
    ({"block_size": 0}, ValueError),
    ({"block_size": 42}, ValueError),
    ({"order": 1}, ValueError),
    ({"order": 2}, ValueError),
    ({"order": 256}, ValueError),
    ({"record_size": 0}, ValueError),
    ({"record_size": 128}, ValueError),
    ({"threads": -1}, ValueError),
    ({"threads": 1025}, ValueError),
    ({"block_size": 1.5}, TypeError),
    ({"order": "6"}, TypeError),
]


@pytest.mark.parametrize("options,error", BAD_OPTIONS, ids=[str(o) for o, _ in BAD_OPTIONS])
def test_bad_options(options, error):
    with pytest.raises(error):
        qelp.compress(b"data", **options)
    with pytest.raises(error):
        qelp.QelpCompressor(**options)
    with pytest.raises(error):
        qelp.open(__file__ + ".never", "wb", **options)


@pytest.mark.parametrize("threads,error", [(-1, ValueError), (1025, ValueError), (1.0, TypeError)])
def test_bad_thread_counts_for_decompression(threads, error):
    stream = qelp.compress(b"data")
    with pytest.raises(error):
        qelp.decompress(stream, threads=threads)
    with pytest.raises(error):
        qelp.QelpDecompressor(threads=threads)


def test_block_size_units():
    assert [qelp.block_bytes(n) for n in (1, 2, 5, 17, 41)] == [131072, 229376, 524288, 1703936, 4128768]


def damaged(data):
    packed = bytearray(qelp_cli("-b1", input=data))
    packed[len(packed) // 2] ^= 0x55
    return bytes(packed)


# (stream bytes, the library code): what qelp.decompress refuses.
BAD_STREAMS = [
    (b"not a qelp stream", 3),
    (b"QP\n\x04\x01\x0b" + b"BH\x00\x00\x03\x00\x00ab", None),
]


@pytest.mark.parametrize("stream,code", BAD_STREAMS)
def test_bad_streams_raise_qelp_error(stream, code):
    with pytest.raises(qelp.QelpError) as caught:
        qelp.decompress(stream)
    error = caught.value
    assert isinstance(error, OSError)
    assert isinstance(error.code, int) and error.code != 0
    if code is not None:
        assert error.code == code
    assert error.text == qelp._qelp.error_text(error.code)
    assert str(error)


def test_damaged_block_raises_and_the_program_fails_too():
    data = mixed_bytes(300000, seed=9)
    stream = damaged(data)
    with pytest.raises(qelp.QelpError) as caught:
        qelp.decompress(stream)
    assert caught.value.code in (6, 0x6601)
    with pytest.raises(AssertionError):
        qelp_cli("-d", input=stream)
