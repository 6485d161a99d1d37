"""What the calls do around Python: the interpreter lock is released while
the library works, Python threads share the module and one object safely,
and an exception raised in a file object or a callback ends the call with
that exception."""

import concurrent.futures
import io
import threading
import time

import pytest

import qelp
from helpers import mixed_bytes, qelp_cli

DATA = mixed_bytes(600_000, seed=7)
STREAM = qelp_cli("-b1", input=DATA)


# (name, the call on a large input): each runs in a thread while this one
# counts how often it gets to run.
LONG_CALLS = {
    "compress": lambda big: qelp.compress(big, 9, threads=1),
    "decompress": lambda big: qelp.decompress(qelp_cli("-b9", input=big), threads=1),
    "QelpCompressor": lambda big: qelp.QelpCompressor(9, threads=1).compress(big),
}


@pytest.mark.parametrize("name", list(LONG_CALLS))
def test_the_interpreter_lock_is_released(name):
    big = mixed_bytes(4_000_000, seed=8) * 2
    call = LONG_CALLS[name]
    entered = threading.Event()
    done = threading.Event()
    spent = []

    def work():
        entered.set()
        start = time.monotonic()
        call(big)
        spent.append(time.monotonic() - start)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    entered.wait()
    ticks = 0
    while not done.is_set():
        time.sleep(0.001)
        ticks += 1
    worker.join()
    # Holding the lock through the call would leave this thread a tick or
    # two in all; released, it wakes about once a millisecond.
    assert ticks >= min(20, spent[0] * 1000 / 4), (ticks, spent)


def test_python_threads_at_once():
    inputs = [mixed_bytes(300_000 + 1000 * i, seed=i) for i in range(6)]
    expected = [qelp_cli("-b1", input=data) for data in inputs]

    def round_trip(i):
        packed = qelp.compress(inputs[i], 1, threads=2)
        return packed, qelp.decompress(packed, threads=2)

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(round_trip, range(len(inputs))))
    for (packed, restored), data, stream in zip(results, inputs, expected):
        assert packed == stream and restored == data


def test_one_compressor_fed_from_several_threads():
    """Calls on one object from several threads follow one another: the
    stream is that of the pieces in the order the calls ran."""
    compressor = qelp.QelpCompressor(1)
    order = []
    out = []
    guard = threading.Lock()
    pieces = [DATA[i:i + 50_000] for i in range(0, len(DATA), 50_000)]

    def feed(piece):
        with guard:
            order.append(piece)
            out.append(compressor.compress(piece))

    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        list(pool.map(feed, pieces))
    out.append(compressor.flush())
    assert b"".join(out) == qelp.compress(b"".join(order), 1)


class Failing(io.RawIOBase):
    """A file over `data` whose read or write raises at call `fail_at`."""

    def __init__(self, data=b"", fail_at=1):
        self.inner = io.BytesIO(data)
        self.calls = 0
        self.fail_at = fail_at

    def _count(self):
        self.calls += 1
        if self.calls >= self.fail_at:
            raise ConnectionResetError("the peer went away")

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, buffer):
        self._count()
        return self.inner.readinto(buffer)

    def write(self, data):
        self._count()
        return self.inner.write(data)


@pytest.mark.parametrize("fail_at", [1, 2])  # the stream takes two reads of 128 KiB
def test_a_raising_file_object_ends_reading(fail_at):
    with qelp.open(Failing(STREAM, fail_at), "rb") as f:
        with pytest.raises(ConnectionResetError, match="went away"):
            f.read()


@pytest.mark.parametrize("fail_at", [1, 2, 3])
def test_a_raising_file_object_ends_writing(fail_at):
    target = Failing(fail_at=fail_at)
    with pytest.raises(ConnectionResetError, match="went away"):
        with qelp.open(target, "wb", block_size=1) as f:
            for start in range(0, len(DATA), 100_000):
                f.write(DATA[start:start + 100_000])


def reader(result):
    """A read_at(offset, size) for the listing whose answer is `result`."""
    def read_at(offset, size):
        return result(STREAM[offset:offset + size])
    return read_at


def raise_it(_):
    raise LookupError("no such range")


# (what read_at gives for the bytes asked, the exception of list_blocks)
MISBEHAVING = [
    (raise_it, LookupError),
    (lambda wanted: wanted + b"extra", OSError),
    (lambda wanted: wanted[:-1], OSError),
    (lambda wanted: 42, TypeError),
    (lambda wanted: None, TypeError),
]


@pytest.mark.parametrize("result,error", MISBEHAVING)
def test_listing_callback_that_misbehaves(result, error):
    with pytest.raises(error):
        qelp._qelp.list_blocks(reader(result), len(STREAM))
    # And a good one still lists after it.
    assert len(qelp._qelp.list_blocks(reader(lambda wanted: wanted), len(STREAM))) == 5


def test_listing_nothing_is_no_blocks():
    assert qelp._qelp.list_blocks(reader(raise_it), 0) == []


@pytest.mark.parametrize("size", [3, len(STREAM) - 1, len(STREAM) + 100])
def test_listing_a_wrong_size_is_an_error_not_a_crash(size):
    def read_at(offset, count):
        return STREAM[offset:offset + count].ljust(count, b"\0")

    with pytest.raises(qelp.QelpError) as caught:
        qelp._qelp.list_blocks(read_at, size)
    assert caught.value.code > 0 and caught.value.text
