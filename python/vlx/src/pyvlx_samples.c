/*
 * Decoded samples into NumPy arrays. The file's integers (8-bit unsigned
 * with 128 as silence, 16- and 24-bit signed little-endian) are first made
 * signed values of `bits` bits, then scaled as the common Python sound
 * libraries scale them: floats divided by 2^(bits-1), integers shifted so
 * that full scale of the file is full scale of the type (a 24-bit sample
 * loses its low byte in int16, an 8-bit one gains a zero byte).
 */
#define PY_ARRAY_UNIQUE_SYMBOL pyvlx_numpy_api
#define NO_IMPORT_ARRAY
#include "pyvlx_common.h"

#include <numpy/arrayobject.h>

/* The sample at `p` as a signed value of `bits` bits. */
static int32_t signed_sample(const unsigned char* p, int bits)
{
    switch (bits) {
    case 8:
        return (int32_t)p[0] - 128;
    case 16:
        return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
    default: {
        uint32_t value = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
        /* Sign-extend from bit 23 without shifting a negative value. */
        return (int32_t)(value ^ 0x800000u) - 0x800000;
    }
    }
}

PyObject* pyvlx_samples_array(const unsigned char* pcm, Py_ssize_t blocks, int channels,
                              int bits, pyvlx_kind kind)
{
    static const int types[] = {NPY_FLOAT64, NPY_FLOAT32, NPY_INT32, NPY_INT16};
    npy_intp shape[2] = {blocks, channels};
    PyObject* array = PyArray_SimpleNew(2, shape, types[kind]);
    if (array == NULL)
        return NULL;
    const Py_ssize_t count = blocks * channels;
    const int bytes = bits / 8;
    const double scale = 1.0 / (double)(1 << (bits - 1));
    void* out = PyArray_DATA((PyArrayObject*)array);
    Py_BEGIN_ALLOW_THREADS
    for (Py_ssize_t i = 0; i < count; ++i) {
        int32_t value = signed_sample(pcm + i * bytes, bits);
        switch (kind) {
        case PYVLX_FLOAT64:
            ((double*)out)[i] = value * scale;
            break;
        case PYVLX_FLOAT32:
            ((float*)out)[i] = (float)(value * scale);
            break;
        case PYVLX_INT32:
            ((int32_t*)out)[i] = (int32_t)((uint32_t)value << (32 - bits));
            break;
        case PYVLX_INT16:
            ((int16_t*)out)[i] = (int16_t)(bits > 16 ? value >> (bits - 16)
                                                     : (int32_t)((uint32_t)value << (16 - bits)));
            break;
        }
    }
    Py_END_ALLOW_THREADS
    return array;
}
