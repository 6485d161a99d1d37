"""NumPy samples to the byte layout of a WAV data chunk, scaled as the
common Python sound libraries scale them: floats of full scale 1.0 are
rounded and clipped to the file's range, integers are shifted so that the
type's full scale becomes the file's (int32 into 24 bits drops the low
byte; uint8 is taken as 8-bit unsigned samples, 128 for silence)."""

import numpy as np

# The bits of full scale of each integer type taken as samples.
_INTEGER_BITS = {np.dtype(np.uint8): 8, np.dtype(np.int16): 16, np.dtype(np.int32): 32}
# The file's bits when the caller names none.
_DEFAULT_BITS = {np.dtype(np.uint8): 8, np.dtype(np.int16): 16, np.dtype(np.int32): 24}


def as_blocks(data):
    """``data`` as a 2-D array (blocks, channels); 1-D is one channel."""
    array = np.asarray(data)
    if array.ndim == 1:
        array = array.reshape(-1, 1)
    if array.ndim != 2:
        raise ValueError(f"samples must be 1-D or (frames, channels), not {array.ndim}-D")
    return array


def default_bits(dtype):
    return _DEFAULT_BITS.get(np.dtype(dtype), 16)


def to_pcm(array, bits):
    """The bytes of the (blocks, channels) ``array`` as `bits`-bit samples."""
    dtype = array.dtype
    if dtype.kind == "f":
        full = float(1 << (bits - 1))
        values = np.clip(np.rint(array * full), -full, full - 1).astype(np.int32)
    elif dtype in _INTEGER_BITS:
        source_bits = _INTEGER_BITS[dtype]
        values = array.astype(np.int32)
        if dtype == np.uint8:
            values -= 128
        if source_bits > bits:
            values >>= source_bits - bits
        elif source_bits < bits:
            values <<= bits - source_bits
    else:
        raise TypeError(f"samples must be float, int16, int32 or uint8, not {dtype}")
    if bits == 8:
        return (values + 128).astype(np.uint8).tobytes()
    if bits == 16:
        return values.astype("<i2").tobytes()
    if bits == 24:
        return values.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    raise ValueError(f"bits_per_sample must be 8, 16 or 24, not {bits}")
