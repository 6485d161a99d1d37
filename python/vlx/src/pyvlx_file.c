/*
 * vlx._vlx.File: an open compressed file, by name or through a Python file
 * object. Decoding and opening run with the interpreter lock released; a
 * lock of the object's own keeps two Python threads out of one vlx_file.
 */
#define PY_ARRAY_UNIQUE_SYMBOL pyvlx_numpy_api
#define NO_IMPORT_ARRAY
#include "pyvlx_common.h"

#include <stdlib.h>

/* Gives Python one open vlx_file and turns its audio, frame table, WAV parts and tags into Python
   objects. file_init opens the source and keeps a copy of the properties, which later calls use
   for clamping, buffer sizes and sample layout. Both ways of getting audio go through decode(),
   whose malloc'd buffer file_decode and file_read turn into bytes or an array and then free.
   file_tag_set changes tags on the open handle; file_tag_save has the library save them and then
   renews the kept properties. Once the handle is NULL, the methods that need it raise ValueError. */
typedef struct {
    PyObject_HEAD
    vlx_file* file;
    pyvlx_stream stream; /* the file object, when opened through one */
    /* vlx_open_io gets the address of this table, so it is held in the object and not on
       file_init's stack. */
    vlx_io io;
    PyThread_type_lock lock;
    /* Read when the file is opened and again after a tag save; in between, methods use this copy. */
    vlx_properties properties;
} FileObject;

static int file_is_open(FileObject* self)
{
    if (self->file != NULL)
        return 1;
    PyErr_SetString(PyExc_ValueError, "I/O operation on a closed file");
    return 0;
}

static PyObject* file_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    (void)args;
    (void)kwargs;
    /* The zero-filled object has a NULL file and an empty stream; a file opened by name keeps that
       empty stream for life. */
    FileObject* self = (FileObject*)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        /* This runs file_dealloc on a half-built object, which is why that function tests the lock
           for NULL. */
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return (PyObject*)self;
}

/* File(source): a str or bytes name, or an object with read, seek and tell. */
static int file_init(FileObject* self, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"source", NULL};
    PyObject* source;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", keywords, &source))
        return -1;
    /* A second __init__ on an open object would lose the handle without closing it. After close()
       the object may be opened again. */
    if (self->file != NULL) {
        PyErr_SetString(PyExc_RuntimeError, "File is already open");
        return -1;
    }
    int32_t code = VLX_OK;
    vlx_file* file = NULL;
    if (PyUnicode_Check(source) || PyBytes_Check(source)) {
        PyObject* name = NULL;
        /* Encodes a str with the file system encoding and gives a new bytes object. `path` points
           into that object, so it is released only after vlx_open returns. */
        if (!PyUnicode_FSConverter(source, &name))
            return -1;
        const char* path = PyBytes_AS_STRING(name);
        Py_BEGIN_ALLOW_THREADS
        file = vlx_open(path, &code);
        Py_END_ALLOW_THREADS
        Py_DECREF(name);
    } else {
        /* The argument is only borrowed from the caller; the stream needs a reference of its own,
           as callbacks may use the object long after __init__ returns. */
        Py_INCREF(source);
        self->stream.file = source;
        self->io = pyvlx_stream_io();
        Py_BEGIN_ALLOW_THREADS
        file = vlx_open_io(&self->io, &self->stream, &code);
        Py_END_ALLOW_THREADS
    }
    /* After opening by name the stream holds no exception, so the error comes from `code` alone.
       The raise precedes the clear, which would drop a kept exception. */
    if (file == NULL) {
        pyvlx_call_failed(&self->stream, code);
        pyvlx_stream_clear(&self->stream);
        return -1;
    }
    /* Stored before the properties are read, so that if reading them fails the handle is still
       closed when the object is deallocated. */
    self->file = file;
    code = vlx_get_properties(file, &self->properties);
    if (code != VLX_OK) {
        pyvlx_call_failed(&self->stream, code);
        return -1;
    }
    return 0;
}

/* Closes the handle before dropping the file object that its callbacks use. It can run repeatedly:
   the handle is set to NULL, so a second close() finds nothing to close. */
static void close_file(FileObject* self)
{
    if (self->file != NULL) {
        vlx_close(self->file);
        self->file = NULL;
    }
    pyvlx_stream_clear(&self->stream);
}

static void file_dealloc(FileObject* self)
{
    /* No lock is taken: with the last reference gone, no other thread can be inside a method of
       this object. */
    close_file(self);
    if (self->lock != NULL)
        PyThread_free_lock(self->lock);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

static PyObject* file_close(FileObject* self, PyObject* unused)
{
    (void)unused;
    /* Makes close() wait for a decode or tag save that is running in another thread, so the handle
       is not closed in the middle of it. */
    pyvlx_lock(self->lock);
    close_file(self);
    PyThread_release_lock(self->lock);
    Py_RETURN_NONE;
}

static PyObject* file_properties(FileObject* self, PyObject* unused)
{
    (void)unused;
    if (!file_is_open(self))
        return NULL;
    const vlx_properties* p = &self->properties;
    /* The frame count is not part of the kept properties and is asked of the library at each call. */
    return Py_BuildValue("{s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i,s:i}", "format_version",
                         p->format_version, "level", p->level, "sample_rate", p->sample_rate,
                         "channels", p->channels, "bits_per_sample", p->bits_per_sample,
                         "block_align", p->block_align, "total_blocks", p->total_blocks,
                         "length_ms", p->length_ms, "wav_header_bytes", p->wav_header_bytes,
                         "wav_trailer_bytes", p->wav_trailer_bytes, "tag_bytes", p->tag_bytes,
                         "frame_count", vlx_frame_count(self->file));
}

/* Decodes `count` blocks from `first` into a new buffer; *decoded says how
 * many came. NULL with an exception on failure. */
static unsigned char* decode(FileObject* self, int first, int count, int* decoded)
{
    if (!file_is_open(self))
        return NULL;
    const int32_t total = self->properties.total_blocks;
    if (first < 0 || count < 0) {
        PyErr_SetString(PyExc_ValueError, "first and count must not be negative");
        return NULL;
    }
    /* A range past the end is shortened, not refused. With 1000 blocks in total, first 900 and
       count 200 become 900 and 100; first 1200 becomes 1000 with count 0. Comparing with total -
       first avoids the sum first + count, which could overflow an int. */
    if (first > total)
        first = total;
    if (count > total - first)
        count = total - first;
    /* The cast makes the product a size_t, as an int could overflow on long files. The extra byte
       keeps the size above zero when count is 0, where malloc(0) may return NULL and look like a
       lack of memory. */
    unsigned char* buffer = malloc((size_t)count * self->properties.block_align + 1);
    if (buffer == NULL) {
        PyErr_NoMemory();
        return NULL;
    }
    int32_t code = VLX_OK;
    int32_t got = 0;
    /* Waiting here lets other threads have the interpreter lock, which the thread now decoding may
       need for its read callbacks. */
    pyvlx_lock(self->lock);
    Py_BEGIN_ALLOW_THREADS
    if (count > 0)
        code = vlx_decode_blocks(self->file, first, count, buffer, &got);
    Py_END_ALLOW_THREADS
    PyThread_release_lock(self->lock);
    /* An exception raised by the file object fails the call even when the library reports VLX_OK;
       the samples decoded so far are dropped. */
    if (code != VLX_OK || self->stream.exception != NULL) {
        free(buffer);
        pyvlx_call_failed(&self->stream, code);
        return NULL;
    }
    *decoded = got;
    return buffer;
}

static PyObject* file_decode(FileObject* self, PyObject* args)
{
    int first, count, decoded = 0;
    if (!PyArg_ParseTuple(args, "ii", &first, &count))
        return NULL;
    unsigned char* buffer = decode(self, first, count, &decoded);
    if (buffer == NULL)
        return NULL;
    /* Sized by the blocks that were decoded, which may be fewer than asked for; an empty range
       gives empty bytes. */
    PyObject* result = PyBytes_FromStringAndSize((const char*)buffer,
                                                 (Py_ssize_t)decoded * self->properties.block_align);
    free(buffer);
    return result;
}

static PyObject* file_read(FileObject* self, PyObject* args)
{
    int first, count, kind, decoded = 0;
    if (!PyArg_ParseTuple(args, "iii", &first, &count, &kind))
        return NULL;
    /* Checked before decoding, so a bad kind costs no work and the cast to pyvlx_kind below stays
       within the enum. */
    if (kind < PYVLX_FLOAT64 || kind > PYVLX_INT16) {
        PyErr_SetString(PyExc_ValueError, "unknown sample kind");
        return NULL;
    }
    unsigned char* buffer = decode(self, first, count, &decoded);
    if (buffer == NULL)
        return NULL;
    PyObject* result = pyvlx_samples_array(buffer, decoded, self->properties.channels,
                                           self->properties.bits_per_sample, (pyvlx_kind)kind);
    free(buffer);
    return result;
}

static PyObject* file_frames(FileObject* self, PyObject* unused)
{
    (void)unused;
    if (!file_is_open(self))
        return NULL;
    int32_t count = vlx_frame_count(self->file);
    if (count < 0)
        return pyvlx_raise(VLX_ERROR_INVALID_INPUT_FILE);
    PyObject* list = PyList_New(count);
    /* If PyList_New failed, the loop is skipped and the NULL is returned with its exception set. */
    for (int32_t i = 0; list != NULL && i < count; ++i) {
        int32_t first = 0, blocks = 0;
        int32_t code = vlx_frame_blocks(self->file, i, &first, &blocks);
        if (code != VLX_OK) {
            Py_DECREF(list);
            return pyvlx_raise(code);
        }
        /* PyList_SET_ITEM takes over the new tuple's reference, so there is nothing to release
           here. */
        PyList_SET_ITEM(list, i, Py_BuildValue("(ii)", first, blocks));
    }
    return list;
}

/* The WAV bytes before (which 0) or after (which 1) the audio. */
static PyObject* file_wav_part(FileObject* self, PyObject* arg)
{
    long which = PyLong_AsLong(arg);
    if ((which == -1 && PyErr_Occurred()) || !file_is_open(self))
        return NULL;
    /* Any non-zero number selects the trailer, not just 1. */
    int32_t size = which ? self->properties.wav_trailer_bytes : self->properties.wav_header_bytes;
    /* Creates the bytes object with its content unset; the library fills it in place before Python
       code can see it. */
    PyObject* bytes = PyBytes_FromStringAndSize(NULL, size);
    if (bytes == NULL)
        return NULL;
    int32_t code = which ? vlx_get_wav_trailer(self->file, PyBytes_AS_STRING(bytes), size)
                         : vlx_get_wav_header(self->file, PyBytes_AS_STRING(bytes), size);
    if (code != VLX_OK) {
        Py_DECREF(bytes);
        return pyvlx_call_failed(&self->stream, code);
    }
    return bytes;
}

static PyObject* file_tag_kind(FileObject* self, PyObject* unused)
{
    (void)unused;
    if (!file_is_open(self))
        return NULL;
    return PyLong_FromLong(vlx_tag_kind(self->file));
}

/* [(name, value bytes, flags), ...] in the tag's order. */
static PyObject* file_tag_fields(FileObject* self, PyObject* unused)
{
    (void)unused;
    if (!file_is_open(self))
        return NULL;
    int32_t count = vlx_tag_field_count(self->file);
    PyObject* list = PyList_New(0);
    for (int32_t i = 0; list != NULL && i < count; ++i) {
        const void* value = NULL;
        int32_t bytes = 0, flags = 0;
        const char* name = vlx_tag_field_name(self->file, i);
        int32_t code = vlx_tag_field_value(self->file, i, &value, &bytes, &flags);
        /* A missing name can come with VLX_OK, which would make no sense as an error, so
           VLX_ERROR_BAD_PARAMETER stands in for it. */
        if (name == NULL || code != VLX_OK) {
            Py_DECREF(list);
            return pyvlx_raise(code != VLX_OK ? code : VLX_ERROR_BAD_PARAMETER);
        }
        /* y# copies the value, so the list stays valid when the tag changes later. It reads its
           length as a Py_ssize_t, hence the cast. */
        PyObject* item = Py_BuildValue("(sy#i)", name, (const char*)value, (Py_ssize_t)bytes, flags);
        if (item == NULL || PyList_Append(list, item) < 0) {
            Py_XDECREF(item);
            Py_DECREF(list);
            return NULL;
        }
        /* PyList_Append takes its own reference, unlike PyList_SET_ITEM in file_frames, so this
           one must be given up. */
        Py_DECREF(item);
    }
    return list;
}

/* tag_set(name, value, flags): bytes set as they are, None removes. */
static PyObject* file_tag_set(FileObject* self, PyObject* args)
{
    const char* name;
    PyObject* value;
    int flags;
    if (!PyArg_ParseTuple(args, "sOi", &name, &value, &flags) || !file_is_open(self))
        return NULL;
    int32_t code;
    /* Removal passes a NULL value to the string call; `flags` must still be given but is not used. */
    if (value == Py_None) {
        code = vlx_tag_set_string(self->file, name, NULL);
    } else {
        Py_buffer view;
        if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) < 0)
            return NULL;
        /* The library takes a 32-bit length; a larger one would be cut by the cast below. */
        if (view.len > INT32_MAX) {
            PyBuffer_Release(&view);
            PyErr_SetString(PyExc_ValueError, "tag value too large");
            return NULL;
        }
        code = vlx_tag_set(self->file, name, view.buf, (int32_t)view.len, flags);
        PyBuffer_Release(&view);
    }
    if (code != VLX_OK)
        return pyvlx_raise(code);
    Py_RETURN_NONE;
}

static PyObject* file_tag_save(FileObject* self, PyObject* args)
{
    int as_id3v1;
    if (!PyArg_ParseTuple(args, "p", &as_id3v1) || !file_is_open(self))
        return NULL;
    int32_t code;
    pyvlx_lock(self->lock);
    Py_BEGIN_ALLOW_THREADS
    code = vlx_tag_save(self->file, as_id3v1);
    Py_END_ALLOW_THREADS
    PyThread_release_lock(self->lock);
    /* Saving can change what the properties report, such as tag_bytes, so the kept copy is read
       again, but only after a successful save. */
    if (code == VLX_OK)
        code = vlx_get_properties(self->file, &self->properties);
    if (code != VLX_OK)
        return pyvlx_call_failed(&self->stream, code);
    Py_RETURN_NONE;
}

static PyMethodDef file_methods[] = {
    {"close", (PyCFunction)file_close, METH_NOARGS, "Closes the file."},
    {"properties", (PyCFunction)file_properties, METH_NOARGS, "The file's properties as a dict."},
    {"decode", (PyCFunction)file_decode, METH_VARARGS, "decode(first, count) -> WAV-layout bytes"},
    {"read", (PyCFunction)file_read, METH_VARARGS, "read(first, count, kind) -> array"},
    {"frames", (PyCFunction)file_frames, METH_NOARGS, "[(first block, blocks), ...] per frame"},
    {"wav_part", (PyCFunction)file_wav_part, METH_O, "wav_part(0 header | 1 trailer) -> bytes"},
    {"tag_kind", (PyCFunction)file_tag_kind, METH_NOARGS, "0 none, 1 extensible, 2 ID3v1"},
    {"tag_fields", (PyCFunction)file_tag_fields, METH_NOARGS, "[(name, value, flags), ...]"},
    {"tag_set", (PyCFunction)file_tag_set, METH_VARARGS, "tag_set(name, bytes or None, flags)"},
    {"tag_save", (PyCFunction)file_tag_save, METH_VARARGS, "tag_save(as_id3v1)"},
    {NULL, NULL, 0, NULL}};

/* Without Py_TPFLAGS_BASETYPE, Python code cannot subclass this type. */
PyTypeObject pyvlx_file_type = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "vlx._vlx.File",
    .tp_basicsize = sizeof(FileObject),
    .tp_dealloc = (destructor)file_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "File(source): a compressed file opened by name or through a file object.",
    .tp_methods = file_methods,
    .tp_init = (initproc)file_init,
    .tp_new = file_new,
};
