/*
 * The calls that let a stream be split: listing its blocks through a
 * Python read_at(offset, size) callable, one block in and out, and the
 * stream header. Listing keeps the interpreter lock (it reads a few bytes
 * per block, all of them through Python); the block calls release it.
 */
#include "pyqelp_common.h"

#include <limits.h>
#include <string.h>

/* Passed to the library as an opaque pointer and handed back on each read, so the callback knows
   which Python callable to use and whether an earlier read failed. */
typedef struct {
    PyObject* read_at; /* borrowed */
    int failed;        /* an exception is set */
} listing;

/* The read callback for qelp_list_blocks. It returns size when read_at gave exactly that many
   bytes; otherwise it returns -1 with a Python exception set and failed raised. It calls into
   Python, so the interpreter lock must be held. */
static long listing_read(void* user, uint64_t offset, void* data, size_t size)
{
    listing* state = user;
    /* Python code must not run while an exception is pending. Refusing further reads here also
       keeps the first exception as the one the caller sees. */
    if (state->failed)
        return -1;
    PyObject* bytes = PyObject_CallFunction(state->read_at, "Kn", (unsigned long long)offset,
                                            (Py_ssize_t)size);
    long result = -1;
    if (bytes != NULL) {
        Py_buffer view;
        if (PyObject_GetBuffer(bytes, &view, PyBUF_SIMPLE) == 0) {
            /* A wrong length is an error in both directions: asked for 6 bytes, a read_at that
               gives 4 or 8 raises OSError, and nothing is copied into data. */
            if ((size_t)view.len != size) {
                PyErr_Format(PyExc_OSError, "read_at(%llu, %zu) gave %zd bytes",
                             (unsigned long long)offset, size, view.len);
            } else {
                memcpy(data, view.buf, size);
                result = (long)size;
            }
            PyBuffer_Release(&view);
        }
        Py_DECREF(bytes);
    }
    if (result < 0)
        state->failed = 1;
    return result;
}

/* list_blocks(read_at, size) -> [(offset, compressed, decompressed, stream), ...] */
static PyObject* list_blocks(PyObject* self, PyObject* args)
{
    PyObject* read_at;
    unsigned long long size;
    (void)self;
    if (!PyArg_ParseTuple(args, "OK", &read_at, &size))
        return NULL;
    listing state = {read_at, 0};
    qelp_block_info* blocks = NULL;
    size_t count = 0;
    int code = qelp_list_blocks(listing_read, &state, size, &blocks, &count);
    /* Checked before code, so an exception raised by read_at reaches the caller as it is instead
       of being replaced by one made from the library's code. */
    if (state.failed) {
        qelp_free_blocks(blocks);
        return NULL;
    }
    if (code != QELP_OK)
        return pyqelp_raise(code, NULL);
    PyObject* list = PyList_New((Py_ssize_t)count);
    for (size_t i = 0; list != NULL && i < count; ++i) {
        PyObject* item = Py_BuildValue("(KKKI)", (unsigned long long)blocks[i].offset,
                                       (unsigned long long)blocks[i].compressed_size,
                                       (unsigned long long)blocks[i].decompressed_size,
                                       (unsigned)blocks[i].stream_index);
        /* Py_CLEAR drops the partly filled list and sets it to NULL, which ends the loop; the
           blocks are still freed and NULL is returned. PyList_SET_ITEM takes over the reference to
           item, so it needs no Py_DECREF. */
        if (item == NULL)
            Py_CLEAR(list);
        else
            PyList_SET_ITEM(list, (Py_ssize_t)i, item);
    }
    qelp_free_blocks(blocks);
    return list;
}

/* decompress_block(block) -> bytes: the size comes from the block header. */
static PyObject* decompress_block(PyObject* self, PyObject* arg)
{
    Py_buffer view;
    (void)self;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    const unsigned char* bytes = view.buf;
    /* The size is stored in three bytes, high byte first: 01 00 00 gives 65536. That caps the
       allocation at 16777215 bytes whatever the input says. Fewer than 6 bytes give a capacity of
       0, and the library still gets to judge the block. */
    size_t capacity = view.len >= 6 ? ((size_t)bytes[2] << 16) | ((size_t)bytes[3] << 8) | bytes[4]
                                    : 0;
    /* The library writes straight into this new object, which saves a copy. No other code holds a
       reference to it yet, so it may be filled while the interpreter lock is released. */
    PyObject* result = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)capacity);
    if (result == NULL) {
        PyBuffer_Release(&view);
        return NULL;
    }
    size_t written = 0;
    /* Stays in place if no context can be made, so that case is reported as a memory error. */
    int code = QELP_ERROR_MEMORY;
    qelp_context* context;
    Py_BEGIN_ALLOW_THREADS
    context = qelp_context_new();
    if (context != NULL)
        code = qelp_decompress_block(context, view.buf, (size_t)view.len,
                                     PyBytes_AS_STRING(result), capacity, &written);
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&view);
    if (code != QELP_OK) {
        Py_DECREF(result);
        /* The message belongs to the context, so the context is freed only after this call has
           copied the text. */
        pyqelp_raise(code, context ? qelp_context_message(context) : NULL);
        qelp_context_free(context);
        return NULL;
    }
    qelp_context_free(context);
    /* If resizing fails, result becomes NULL with an exception set, so the return below is right
       in both cases. */
    if (written != capacity)
        _PyBytes_Resize(&result, (Py_ssize_t)written);
    return result;
}

/* compress_block(data, block_size, order, record_size, incremental) -> bytes */
static PyObject* compress_block(PyObject* self, PyObject* args)
{
    Py_buffer view;
    unsigned block_size, order, record_size;
    int incremental;
    (void)self;
    if (!PyArg_ParseTuple(args, "y*IIIp", &view, &block_size, &order, &record_size,
                          &incremental))
        return NULL;
    qelp_options options;
    pyqelp_options(&options, block_size, order, record_size, incremental, 1);
    size_t bound = qelp_compress_bound((size_t)view.len, &options);
    /* The bound includes the 6 bytes of a stream header, which a lone block does not carry: a
       bound of 1000 leaves 994 for the block. This test also keeps bound - 6 from wrapping around. */
    if (bound <= 6) {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_ValueError, "a block holds 1 to block_size bytes");
        return NULL;
    }
    pyqelp_growing out = {NULL, 0, 0};
    size_t written = 0;
    int code = QELP_ERROR_MEMORY;
    qelp_context* context = NULL;
    Py_BEGIN_ALLOW_THREADS
    if (pyqelp_reserve(&out, bound - 6)) {
        context = qelp_context_new();
        if (context != NULL)
            code = qelp_compress_block(context, &options, view.buf, (size_t)view.len, out.data,
                                       bound - 6, &written);
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&view);
    if (code != QELP_OK) {
        free(out.data);
        pyqelp_raise(code, context ? qelp_context_message(context) : NULL);
        qelp_context_free(context);
        return NULL;
    }
    qelp_context_free(context);
    /* pyqelp_reserve only makes room. Without this line size would still be 0 and pyqelp_take
       would return an empty object. */
    out.size = written;
    return pyqelp_take(&out);
}

/* stream_header(block_size, order, record_size, incremental) -> 6 bytes */
static PyObject* stream_header(PyObject* self, PyObject* args)
{
    unsigned block_size, order, record_size;
    int incremental;
    (void)self;
    if (!PyArg_ParseTuple(args, "IIIp", &block_size, &order, &record_size, &incremental))
        return NULL;
    qelp_options options;
    pyqelp_options(&options, block_size, order, record_size, incremental, 1);
    unsigned char header[16];
    size_t written = 0;
    int code = qelp_write_stream_header(&options, header, sizeof header, &written);
    if (code != QELP_OK)
        return pyqelp_raise(code, NULL);
    return PyBytes_FromStringAndSize((const char*)header, (Py_ssize_t)written);
}

/* Not static, because the shared header declares it for the module's table. The entry of NULLs
   marks the end for Python. */
PyMethodDef pyqelp_block_methods[] = {
    {"list_blocks", list_blocks, METH_VARARGS,
     "list_blocks(read_at, size) -> [(offset, compressed, decompressed, stream), ...]"},
    {"decompress_block", decompress_block, METH_O, "decompress_block(block) -> bytes"},
    {"compress_block", compress_block, METH_VARARGS,
     "compress_block(data, block_size, order, record_size, incremental) -> block bytes"},
    {"stream_header", stream_header, METH_VARARGS,
     "stream_header(block_size, order, record_size, incremental) -> bytes"},
    {NULL, NULL, 0, NULL}};
