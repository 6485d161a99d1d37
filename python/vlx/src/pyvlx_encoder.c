/*
 * vlx._vlx.Encoder: PCM pushed from Python, written through a Python file
 * object (which must be able to seek back: the header and the seek table
 * are completed at the end).
 */
#include "pyvlx_common.h"

/* Wraps one library encoder in a Python object that is allocated with a lock of its own, opened
   over the caller's file object, then fed until finish or close frees the encoder. encoder_init
   puts the file object in the stream whose address the library gets; encoder_write checks each
   buffer and passes it on as a count of blocks. A non-NULL encoder pointer marks the object as
   open, and the methods that feed or finish it test that first. In writing and finishing, an
   exception kept in the stream counts as a failure even if the library returns VLX_OK. */
typedef struct {
    PyObject_HEAD
    vlx_encoder* encoder;
    pyvlx_stream stream;
    vlx_io io;
    PyThread_type_lock lock;
    int block_align;
} EncoderObject;

static int encoder_is_open(EncoderObject* self)
{
    if (self->encoder != NULL)
        return 1;
    PyErr_SetString(PyExc_ValueError, "the encoder is finished or closed");
    return 0;
}

static PyObject* encoder_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    (void)args;
    (void)kwargs;
    /* tp_alloc zero-fills the object, so encoder starts out NULL and the stream empty, as
       encoder_is_open and free_encoder expect. */
    EncoderObject* self = (EncoderObject*)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return (PyObject*)self;
}

/* Encoder(file, sample_rate, channels, bits_per_sample, level, threads) */
static int encoder_init(EncoderObject* self, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"file", "sample_rate", "channels", "bits_per_sample", "level",
                               "threads", NULL};
    PyObject* file;
    int rate, channels, bits, level, threads;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Oiiiii", keywords, &file, &rate, &channels,
                                     &bits, &level, &threads))
        return -1;
    /* Python code may call __init__ again on a live object, which would overwrite the encoder and
       the file reference; after finish or close it can open anew. */
    if (self->encoder != NULL) {
        PyErr_SetString(PyExc_RuntimeError, "Encoder is already open");
        return -1;
    }
    Py_INCREF(file);
    self->stream.file = file;
    self->io = pyvlx_stream_io();
    int32_t code = VLX_OK;
    self->encoder = vlx_encoder_new(&self->io, &self->stream, rate, channels, bits, level,
                                    threads, &code);
    if (self->encoder == NULL) {
        /* Raise first, then clear: clearing drops the kept exception that pyvlx_call_failed looks
           for. */
        pyvlx_call_failed(&self->stream, code);
        pyvlx_stream_clear(&self->stream);
        return -1;
    }
    /* Stereo at 24 bits gives 2 * (24 / 8) = 6 bytes a block. */
    self->block_align = channels * (bits / 8);
    return 0;
}

static void free_encoder(EncoderObject* self)
{
    /* The encoder goes before the stream because it was given the stream's address. Setting it to
       NULL makes a second call harmless and marks the object as closed. */
    if (self->encoder != NULL) {
        vlx_encoder_free(self->encoder);
        self->encoder = NULL;
    }
    pyvlx_stream_clear(&self->stream);
}

static void encoder_dealloc(EncoderObject* self)
{
    free_encoder(self);
    if (self->lock != NULL)
        PyThread_free_lock(self->lock);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

static PyObject* encoder_expect(EncoderObject* self, PyObject* arg)
{
    long long blocks = PyLong_AsLongLong(arg);
    /* -1 is also a valid number, so only a pending exception tells a failed conversion. */
    if ((blocks == -1 && PyErr_Occurred()) || !encoder_is_open(self))
        return NULL;
    int32_t code = vlx_encoder_expect_blocks(self->encoder, blocks);
    if (code != VLX_OK)
        return pyvlx_call_failed(&self->stream, code);
    Py_RETURN_NONE;
}

/* write(pcm): whole blocks laid out as in a WAV data chunk. */
static PyObject* encoder_write(EncoderObject* self, PyObject* arg)
{
    Py_buffer view;
    if (!encoder_is_open(self) || PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    /* With blocks of 4 bytes, 4096 bytes pass as 1024 blocks, while 4098 leave a remainder of 2
       and are refused before the library sees them. */
    if (view.len % self->block_align != 0) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_ValueError, "%zd bytes are not whole blocks of %d bytes", view.len,
                     self->block_align);
        return NULL;
    }
    int32_t code;
    /* A waiting thread must not hold the interpreter lock: the thread inside the library needs it
       for its file callbacks, and both would wait forever. */
    pyvlx_lock(self->lock);
    Py_BEGIN_ALLOW_THREADS
    code = vlx_encoder_write(self->encoder, view.buf, view.len / self->block_align);
    Py_END_ALLOW_THREADS
    PyThread_release_lock(self->lock);
    PyBuffer_Release(&view);
    if (code != VLX_OK || self->stream.exception != NULL)
        return pyvlx_call_failed(&self->stream, code);
    Py_RETURN_NONE;
}

static PyObject* encoder_set_tag(EncoderObject* self, PyObject* args)
{
    const char* name;
    const char* value;
    if (!PyArg_ParseTuple(args, "sz", &name, &value) || !encoder_is_open(self))
        return NULL;
    int32_t code = vlx_encoder_set_tag_string(self->encoder, name, value);
    if (code != VLX_OK)
        return pyvlx_call_failed(&self->stream, code);
    Py_RETURN_NONE;
}

static PyObject* encoder_finish(EncoderObject* self, PyObject* unused)
{
    (void)unused;
    if (!encoder_is_open(self))
        return NULL;
    int32_t code;
    pyvlx_lock(self->lock);
    Py_BEGIN_ALLOW_THREADS
    code = vlx_encoder_finish(self->encoder);
    Py_END_ALLOW_THREADS
    PyThread_release_lock(self->lock);
    PyObject* result = NULL;
    if (code != VLX_OK || self->stream.exception != NULL)
        pyvlx_call_failed(&self->stream, code);
    else
        result = Py_NewRef(Py_None);
    /* Success or failure, the encoder is used up. This has to follow the raise above, since it
       also clears the stream's exception. */
    free_encoder(self);
    return result;
}

static PyObject* encoder_close(EncoderObject* self, PyObject* unused)
{
    (void)unused;
    pyvlx_lock(self->lock);
    free_encoder(self);
    PyThread_release_lock(self->lock);
    Py_RETURN_NONE;
}

static PyMethodDef encoder_methods[] = {
    {"expect_blocks", (PyCFunction)encoder_expect, METH_O, "Announces the total blocks."},
    {"write", (PyCFunction)encoder_write, METH_O, "write(pcm bytes of whole blocks)"},
    {"set_tag", (PyCFunction)encoder_set_tag, METH_VARARGS, "set_tag(name, value or None)"},
    {"finish", (PyCFunction)encoder_finish, METH_NOARGS, "Completes the file."},
    {"close", (PyCFunction)encoder_close, METH_NOARGS, "Drops an unfinished encoder."},
    {NULL, NULL, 0, NULL}};

PyTypeObject pyvlx_encoder_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "vlx._vlx.Encoder",
    .tp_basicsize = sizeof(EncoderObject),
    .tp_dealloc = (destructor)encoder_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Encoder(file, sample_rate, channels, bits_per_sample, level, threads)",
    .tp_methods = encoder_methods,
    .tp_init = (initproc)encoder_init,
    .tp_new = encoder_new,
};
