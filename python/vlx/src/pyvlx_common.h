/*
 * What the parts of vlx._vlx share: the exception, Python file objects
 * behind the library's io callbacks, and the sample conversions.
 */
#ifndef PYVLX_COMMON_H
#define PYVLX_COMMON_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include "vlx.h"

/* vlx.VlxError, created when the module is. */
extern PyObject* pyvlx_error;

/* Raises VlxError with `code` and the library's text. Returns NULL. */
PyObject* pyvlx_raise(int32_t code);

/* A Python file object behind a vlx_io. The callbacks run on the thread
 * that called the library, with the interpreter lock released around the
 * call: each takes the lock for itself. The first exception a method of
 * the file object raises is kept and ends every later callback at once;
 * pyvlx_stream_failed() then raises it in place of the library's code. */
typedef struct {
    PyObject* file;      /* owned reference */
    PyObject* exception; /* the kept exception, or NULL */
} pyvlx_stream;

/* The callbacks over `stream->file` (read/readinto, seek, tell, write). */
vlx_io pyvlx_stream_io(void);

/* Non-zero when a callback failed: restores its exception (clearing the
 * stream's) for the caller to return NULL. */
int pyvlx_stream_failed(pyvlx_stream* stream);

/* Drops the file and any kept exception. */
void pyvlx_stream_clear(pyvlx_stream* stream);

/* The exception of a failed call: the file object's own, else the code's.
 * Returns NULL. */
PyObject* pyvlx_call_failed(pyvlx_stream* stream, int32_t code);

/* Takes an object's own lock, letting other Python threads run while it
 * waits. */
void pyvlx_lock(PyThread_type_lock lock);

/* The ways read() hands samples back, scaled as the common Python sound
 * libraries do: full scale is 1.0 for floats and the type's range for
 * integers, whatever the file's bits. */
typedef enum {
    PYVLX_FLOAT64 = 0,
    PYVLX_FLOAT32 = 1,
    PYVLX_INT32 = 2,
    PYVLX_INT16 = 3
} pyvlx_kind;

/* A new array of `blocks` x `channels` samples of `kind` from the decoded
 * WAV-layout bytes at `pcm`, or NULL with an exception. */
PyObject* pyvlx_samples_array(const unsigned char* pcm, Py_ssize_t blocks, int channels,
                              int bits, pyvlx_kind kind);

extern PyTypeObject pyvlx_file_type;
extern PyTypeObject pyvlx_encoder_type;

#endif
