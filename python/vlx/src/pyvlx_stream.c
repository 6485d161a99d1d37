/*
 * Lets the vlx library read and write a Python file object through four callbacks, which take the
 * GIL themselves and so can run on a thread that has released it. An exception can't pass through
 * the library, so a callback stores it in the stream and returns -1; while it is stored, later
 * callbacks fail without touching the file. Once the library call is over, pyvlx_call_failed
 * raises the stored exception or, if there is none, an error made from the library's code.
 */
#include "pyvlx_common.h"

#include <string.h>

/* Keeps the first exception; later ones are dropped. Lock held. */
static void keep_exception(pyvlx_stream* stream)
{
    PyObject *type, *value, *traceback;
    /* Fetching also clears the thread's error indicator, so control goes back to the library with
       no exception pending. */
    PyErr_Fetch(&type, &value, &traceback);
    if (stream->exception != NULL) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return;
    }
    /* The fetched value may not be an exception instance yet. Only the value is kept, so it has to
       become one and carry the traceback itself. */
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != NULL && value != NULL)
        PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    stream->exception = value;
}

/* Accepts any object with a simple buffer, not just bytes, and may return fewer bytes than asked;
   an empty object gives 0. A None result has no buffer, so its TypeError is kept and -1 returned. */
static int64_t stream_read(void* user, void* buffer, int64_t size)
{
    pyvlx_stream* stream = user;
    int64_t result = -1;
    PyGILState_STATE state = PyGILState_Ensure();
    if (stream->exception == NULL) {
        if (size > PY_SSIZE_T_MAX)
            size = PY_SSIZE_T_MAX;
        PyObject* data = PyObject_CallMethod(stream->file, "read", "n", (Py_ssize_t)size);
        if (data != NULL) {
            Py_buffer view;
            if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) == 0) {
                if (view.len > size) {
                    PyErr_Format(PyExc_ValueError,
                                 "read(%lld) of the file object returned %zd bytes",
                                 (long long)size, view.len);
                } else {
                    memcpy(buffer, view.buf, (size_t)view.len);
                    result = view.len;
                }
                PyBuffer_Release(&view);
            }
            Py_DECREF(data);
        }
        if (result < 0)
            keep_exception(stream);
    }
    PyGILState_Release(state);
    return result;
}

static int32_t stream_seek(void* user, int64_t offset)
{
    pyvlx_stream* stream = user;
    int32_t result = -1;
    PyGILState_STATE state = PyGILState_Ensure();
    if (stream->exception == NULL) {
        PyObject* done = PyObject_CallMethod(stream->file, "seek", "L", (long long)offset);
        if (done != NULL) {
            result = 0;
            Py_DECREF(done);
        } else {
            keep_exception(stream);
        }
    }
    PyGILState_Release(state);
    return result;
}

static int64_t stream_size(void* user)
{
    pyvlx_stream* stream = user;
    int64_t result = -1;
    PyGILState_STATE state = PyGILState_Ensure();
    if (stream->exception == NULL) {
        /* The library may go on reading where it was, so the position is
           put back after the end has been found. */
        PyObject* here = PyObject_CallMethod(stream->file, "tell", NULL);
        /* Whence 2 seeks from the end, and the position this returns is the size. Each step runs
           only if the one before it succeeded. */
        PyObject* end = here ? PyObject_CallMethod(stream->file, "seek", "ii", 0, 2) : NULL;
        PyObject* back = end ? PyObject_CallMethod(stream->file, "seek", "O", here) : NULL;
        if (back != NULL) {
            long long value = PyLong_AsLongLong(end);
            if (!(value == -1 && PyErr_Occurred()))
                result = value;
        }
        Py_XDECREF(back);
        Py_XDECREF(end);
        Py_XDECREF(here);
        if (result < 0 && PyErr_Occurred())
            keep_exception(stream);
    }
    PyGILState_Release(state);
    return result;
}

static int64_t stream_write(void* user, const void* data, int64_t size)
{
    pyvlx_stream* stream = user;
    int64_t result = -1;
    PyGILState_STATE state = PyGILState_Ensure();
    if (stream->exception == NULL) {
        PyObject* bytes = PyBytes_FromStringAndSize(data, (Py_ssize_t)size);
        PyObject* written =
            bytes ? PyObject_CallMethod(stream->file, "write", "O", bytes) : NULL;
        if (written != NULL) {
            /* Raw files may take fewer bytes; buffered ones take all or raise. */
            long long count = written == Py_None ? size : PyLong_AsLongLong(written);
            /* If 4096 bytes were offered and 1000 taken, this becomes an OSError. A result that
               isn't an integer has already set its own exception, which is kept instead. */
            if (count == size)
                result = size;
            else if (!PyErr_Occurred())
                PyErr_Format(PyExc_OSError, "write of %lld bytes took %lld", (long long)size,
                             count);
            Py_DECREF(written);
        }
        Py_XDECREF(bytes);
        if (result < 0)
            keep_exception(stream);
    }
    PyGILState_Release(state);
    return result;
}

vlx_io pyvlx_stream_io(void)
{
    vlx_io io = {stream_read, stream_seek, stream_size, stream_write};
    return io;
}

int pyvlx_stream_failed(pyvlx_stream* stream)
{
    if (stream->exception == NULL)
        return 0;
    PyObject* exception = stream->exception;
    /* The slot is emptied so that the next call on this stream starts without an old failure. */
    stream->exception = NULL;
    PyErr_SetObject((PyObject*)Py_TYPE(exception), exception);
    Py_DECREF(exception);
    return 1;
}

void pyvlx_stream_clear(pyvlx_stream* stream)
{
    Py_CLEAR(stream->file);
    Py_CLEAR(stream->exception);
}

PyObject* pyvlx_call_failed(pyvlx_stream* stream, int32_t code)
{
    /* The file object's exception goes first, since the library's code would only report its
       consequence. */
    if (pyvlx_stream_failed(stream))
        return NULL;
    return pyvlx_raise(code);
}

void pyvlx_lock(PyThread_type_lock lock)
{
    /* An uncontended lock is taken without giving up the GIL. Otherwise the GIL is released for
       the wait, because the holder may be inside a callback that needs it, and both threads would
       hang. */
    if (!PyThread_acquire_lock(lock, 0)) {
        Py_BEGIN_ALLOW_THREADS
        PyThread_acquire_lock(lock, 1);
        Py_END_ALLOW_THREADS
    }
}
