/*
 * qelp._qelp.Compressor and Decompressor: the library's push calls, with
 * the output of each Python call gathered into one bytes object. A lock of
 * each object's own keeps two Python threads out of one library object
 * (the library would refuse the second with QELP_ERROR_BUSY).
 */
#include "pyqelp_common.h"

#include <string.h>

/* Output room asked for each step. */
enum { STEP = 1 << 16 };

/* Tries the lock without waiting first, which is the usual case. If another thread has it, the
   interpreter lock is given up during the wait: the holder needs the interpreter lock back before
   it can release this one, so waiting with it held would deadlock. */
static void lock_take(PyThread_type_lock lock)
{
    if (!PyThread_acquire_lock(lock, 0)) {
        Py_BEGIN_ALLOW_THREADS
        PyThread_acquire_lock(lock, 1);
        Py_END_ALLOW_THREADS
    }
}

/* The common shape of the two library push calls, which lets push_all drive either kind of object. */
typedef int (*push_function)(void* object, qelp_in_buffer* in, qelp_out_buffer* out,
                             qelp_action action, size_t* pending);

/* A thin adapter instead of a cast of the library function: calling a function through a pointer
   of a different type is undefined in C. */
static int push_compressor(void* object, qelp_in_buffer* in, qelp_out_buffer* out,
                           qelp_action action, size_t* pending)
{
    return qelp_compressor_push(object, in, out, action, pending);
}

static int push_decompressor(void* object, qelp_in_buffer* in, qelp_out_buffer* out,
                             qelp_action action, size_t* pending)
{
    return qelp_decompressor_push(object, in, out, action, pending);
}

/* Pushes `in` until it is taken and nothing is held back, or the output
 * reaches `limit` bytes (SIZE_MAX: none). Runs without the interpreter
 * lock. Returns the library's code; *out holds what came either way and
 * *held what the library still holds for output. */
static int push_all(push_function push, void* object, qelp_in_buffer* in, qelp_action action,
                    size_t limit, pyqelp_growing* out, size_t* held)
{
    for (;;) {
        /* Each step offers at most STEP bytes and never goes past limit. With a limit of 100000
           the first step offers 65536 bytes and, once those are filled, the next offers 34464.
           With a limit of 0 there is no room at all, yet the input is still offered once. */
        size_t room = limit - out->size < STEP ? limit - out->size : STEP;
        if (room > 0 && !pyqelp_reserve(out, room))
            return QELP_ERROR_MEMORY;
        /* Describes the whole gathered buffer with the position after the bytes already there, so
           the library appends. It is built anew each time round because pyqelp_reserve may have
           moved the data. */
        qelp_out_buffer buffer = {out->data, out->size + room, out->size};
        size_t pending = 0;
        const size_t taken_before = in->pos;
        int code = push(object, in, &buffer, action, &pending);
        /* Taking input and giving output both count as progress, as a step may do one without the
           other. */
        const int progressed = in->pos != taken_before || buffer.pos != out->size;
        /* Recorded before code is looked at, so the caller has the right size and held count after
           a failure too. */
        out->size = buffer.pos;
        *held = pending;
        if (code != QELP_OK)
            return code;
        if (in->pos == in->size && pending == 0)
            return QELP_OK;
        /* Whatever is left stays in the library or in the part of the input not taken. The caller
           can tell from held and in->pos. */
        if (out->size >= limit)
            return QELP_OK;
        /* Without QELP_FINISH the library may keep the input it took and
           give nothing yet; a step that moved nothing has nothing to give. */
        if (!progressed && action != QELP_FINISH)
            return QELP_OK;
    }
}

/* ---- Compressor ----------------------------------------------------------- */

typedef struct {
    PyObject_HEAD
    qelp_compressor* compressor;
    /* Taken around each push; NULL only if the object was never fully built. */
    PyThread_type_lock lock;
    /* Set once a push with QELP_FINISH has succeeded; from then on compress and flush raise
       ValueError. */
    int finished;
} CompressorObject;

static PyObject* compressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"block_size", "order", "record_size", "incremental", "threads",
                               NULL};
    unsigned block_size, order, record_size, threads;
    int incremental;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "IIIpI", keywords, &block_size, &order,
                                     &record_size, &incremental, &threads))
        return NULL;
    /* tp_alloc returns zeroed memory, so finished starts at 0 and the pointers at NULL. From here
       on, every failure drops the reference and leaves the cleanup to compressor_dealloc. */
    CompressorObject* self = (CompressorObject*)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    qelp_options options;
    pyqelp_options(&options, block_size, order, record_size, incremental, threads);
    int code = QELP_OK;
    self->compressor = qelp_compressor_new(&options, &code);
    if (self->compressor == NULL) {
        Py_DECREF(self);
        /* A NULL compressor with code still 0 is reported as a memory error, so that a success
           code is never raised. */
        return pyqelp_raise(code ? code : QELP_ERROR_MEMORY, NULL);
    }
    return (PyObject*)self;
}

/* Runs when the last reference is gone. A running method implies a reference held by its caller,
   so no push can be under way and the lock need not be taken. */
static void compressor_dealloc(CompressorObject* self)
{
    qelp_compressor_free(self->compressor);
    if (self->lock != NULL)
        PyThread_free_lock(self->lock);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

/* The shared body of compress and flush. It pushes without an output limit and returns what came
   out. The caller must keep data valid until the return, since the library reads it while other
   Python threads run. */
static PyObject* compressor_run(CompressorObject* self, const void* data, size_t size,
                                qelp_action action)
{
    if (self->finished) {
        PyErr_SetString(PyExc_ValueError, "the compressor was flushed: the stream is complete");
        return NULL;
    }
    qelp_in_buffer in = {data, size, 0};
    pyqelp_growing out = {NULL, 0, 0};
    size_t held = 0;
    int code;
    /* The object's lock is taken before the interpreter lock is released and given back after it
       is regained. The change to finished therefore happens with both held. */
    lock_take(self->lock);
    Py_BEGIN_ALLOW_THREADS
    code = push_all(push_compressor, self->compressor, &in, action, SIZE_MAX, &out, &held);
    Py_END_ALLOW_THREADS
    if (code == QELP_OK && action == QELP_FINISH)
        self->finished = 1;
    PyThread_release_lock(self->lock);
    /* Output gathered before the error is dropped; the caller gets only the exception. */
    if (code != QELP_OK) {
        free(out.data);
        return pyqelp_raise(code, qelp_compressor_message(self->compressor));
    }
    return pyqelp_take(&out);
}

static PyObject* compressor_compress(CompressorObject* self, PyObject* arg)
{
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    /* The view is released only after the run, which keeps the caller's buffer in place while the
       library reads from it. */
    PyObject* result = compressor_run(self, view.buf, (size_t)view.len, QELP_RUN);
    PyBuffer_Release(&view);
    return result;
}

/* Offers no new input, but QELP_FINISH makes push_all carry on until the library holds nothing
   back. After a success, a second flush raises ValueError. */
static PyObject* compressor_flush(CompressorObject* self, PyObject* unused)
{
    (void)unused;
    return compressor_run(self, NULL, 0, QELP_FINISH);
}

static PyMethodDef compressor_methods[] = {
    {"compress", (PyCFunction)compressor_compress, METH_O,
     "compress(data) -> the stream bytes ready so far"},
    {"flush", (PyCFunction)compressor_flush, METH_NOARGS, "flush() -> the rest of the stream"},
    {NULL, NULL, 0, NULL}};

/* Python subclasses are allowed, which is why creation and release go through the actual type's
   tp_alloc and tp_free. The object holds no Python references, so it needs no garbage collector
   support. */
PyTypeObject pyqelp_compressor_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qelp._qelp.Compressor",
    .tp_basicsize = sizeof(CompressorObject),
    .tp_dealloc = (destructor)compressor_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "Compressor(block_size, order, record_size, incremental, threads)",
    .tp_methods = compressor_methods,
    .tp_new = compressor_new,
};

/* ---- Decompressor --------------------------------------------------------- */

typedef struct {
    PyObject_HEAD
    qelp_decompressor* decompressor;
    PyThread_type_lock lock;
    char* input; /* input offered but not yet taken */
    /* Counts the bytes in use. The allocation may be larger, as it is not shrunk when input is
       taken. */
    size_t input_size;
    /* Set by a successful flush, not by reaching the end of the data in decompress. */
    int eof;
    int needs_input;
} DecompressorObject;

static PyObject* decompressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"threads", NULL};
    unsigned threads;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "I", keywords, &threads))
        return NULL;
    DecompressorObject* self = (DecompressorObject*)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    /* The zeroed memory would say otherwise, but a new object has neither kept input nor held
       output. */
    self->needs_input = 1;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    qelp_options options;
    /* Only threads comes from the caller; the other options keep the library's defaults. */
    qelp_options_init(&options);
    options.threads = threads;
    int code = QELP_OK;
    self->decompressor = qelp_decompressor_new(&options, &code);
    if (self->decompressor == NULL) {
        Py_DECREF(self);
        return pyqelp_raise(code ? code : QELP_ERROR_MEMORY, NULL);
    }
    return (PyObject*)self;
}

/* The input buffer came from realloc, so it is released with free and not through Python's
   allocator. */
static void decompressor_dealloc(DecompressorObject* self)
{
    qelp_decompressor_free(self->decompressor);
    free(self->input);
    if (self->lock != NULL)
        PyThread_free_lock(self->lock);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

/* Offers the kept input followed by `data`, keeps what was not taken. */
static PyObject* decompressor_run(DecompressorObject* self, const char* data, size_t size,
                                  qelp_action action, size_t limit)
{
    if (self->eof) {
        PyErr_SetString(PyExc_EOFError, "the decompressor was flushed: the stream has ended");
        return NULL;
    }
    pyqelp_growing out = {NULL, 0, 0};
    size_t held = 0;
    int code = QELP_ERROR_MEMORY;
    lock_take(self->lock);
    Py_BEGIN_ALLOW_THREADS
    char* joined = self->input;
    size_t joined_size = self->input_size;
    /* Skipped when there is nothing to add, as in flush: a realloc to zero bytes may free the
       buffer or return NULL. */
    if (size > 0) {
        joined = realloc(self->input, self->input_size + size);
        if (joined != NULL) {
            memcpy(joined + self->input_size, data, size);
            joined_size += size;
        }
    }
    if (joined != NULL || joined_size == 0) {
        self->input = joined;
        qelp_in_buffer in = {joined, joined_size, 0};
        code = push_all(push_decompressor, self->decompressor, &in, action, limit, &out, &held);
        /* Keep the rest at the front of the same buffer. */
        memmove(joined, joined + in.pos, joined_size - in.pos);
        /* With 10 bytes kept and 90 new ones, 100 are offered. If the library takes 70, the last
           30 move to the front and input_size becomes 30. The two ranges can overlap, hence
           memmove. */
        self->input_size = joined_size - in.pos;
        /* Both conditions are needed. Untaken input or output still held in the library means
           another call, even with empty data, may give more bytes. */
        self->needs_input = self->input_size == 0 && held == 0;
    }
    Py_END_ALLOW_THREADS
    if (code == QELP_OK && action == QELP_FINISH)
        self->eof = 1;
    PyThread_release_lock(self->lock);
    if (code != QELP_OK) {
        free(out.data);
        return pyqelp_raise(code, qelp_decompressor_message(self->decompressor));
    }
    return pyqelp_take(&out);
}

static PyObject* decompressor_decompress(DecompressorObject* self, PyObject* args,
                                         PyObject* kwargs)
{
    static char* keywords[] = {"data", "max_length", NULL};
    Py_buffer view;
    Py_ssize_t max_length = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n", keywords, &view, &max_length))
        return NULL;
    /* A negative max_length, the default, becomes SIZE_MAX, which push_all treats as no limit.
       Zero is a real limit: the call returns no bytes but still hands its input over. */
    size_t limit = max_length < 0 ? SIZE_MAX : (size_t)max_length;
    PyObject* result =
        decompressor_run(self, view.buf, (size_t)view.len, QELP_RUN, limit);
    PyBuffer_Release(&view);
    return result;
}

/* Offers whatever input was kept, with no output limit, so bytes held back by an earlier
   max_length come out here. Once it has succeeded, further calls to decompress or flush raise
   EOFError. */
static PyObject* decompressor_flush(DecompressorObject* self, PyObject* unused)
{
    (void)unused;
    return decompressor_run(self, NULL, 0, QELP_FINISH, SIZE_MAX);
}

static PyObject* decompressor_get_eof(DecompressorObject* self, void* closure)
{
    (void)closure;
    return PyBool_FromLong(self->eof);
}

static PyObject* decompressor_get_needs_input(DecompressorObject* self, void* closure)
{
    (void)closure;
    return PyBool_FromLong(self->needs_input);
}

static PyObject* decompressor_get_unused(DecompressorObject* self, void* closure)
{
    (void)self;
    (void)closure;
    return PyBytes_FromStringAndSize("", 0);
}

/* A function that accepts keywords takes three arguments while PyCFunction has two. The cast
   through void (*)(void) avoids a compiler warning, and METH_KEYWORDS tells Python to pass the
   third. */
static PyMethodDef decompressor_methods[] = {
    {"decompress", (PyCFunction)(void (*)(void))decompressor_decompress,
     METH_VARARGS | METH_KEYWORDS, "decompress(data, max_length=-1) -> bytes"},
    {"flush", (PyCFunction)decompressor_flush, METH_NOARGS,
     "flush() -> the rest, once no more input follows"},
    {NULL, NULL, 0, NULL}};

/* The setters are NULL, so assigning to any of these attributes from Python raises AttributeError. */
static PyGetSetDef decompressor_getset[] = {
    {"eof", (getter)decompressor_get_eof, NULL, "True once flush() has ended the stream", NULL},
    {"needs_input", (getter)decompressor_get_needs_input, NULL,
     "False while output held back by max_length waits for another call", NULL},
    {"unused_data", (getter)decompressor_get_unused, NULL,
     "Always b'': data after a stream continues it", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

/* Like the compressor type, it can be subclassed. tp_getset adds the state a caller polls between
   calls to decompress. */
PyTypeObject pyqelp_decompressor_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qelp._qelp.Decompressor",
    .tp_basicsize = sizeof(DecompressorObject),
    .tp_dealloc = (destructor)decompressor_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "Decompressor(threads)",
    .tp_methods = decompressor_methods,
    .tp_getset = decompressor_getset,
    .tp_new = decompressor_new,
};
