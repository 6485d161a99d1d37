/*
 * Turns library error codes into Python exceptions, gathers output in a plain C buffer and fills
 * in library options. pyqelp_reserve touches no Python object, so it can run without the
 * interpreter lock; its caller advances size as bytes arrive. pyqelp_take and pyqelp_raise create
 * Python objects and need the lock.
 */
#include "pyqelp_common.h"

#include <stdint.h>
#include <string.h>

PyObject* pyqelp_error;

PyObject* pyqelp_raise(int code, const char* message)
{
    const char* text = qelp_error_text(code);
    char line[512];
    size_t length;
    if (message == NULL || message[0] == '\0')
        message = text;
    length = strlen(message);
    if (length >= sizeof line)
        length = sizeof line - 1;
    memcpy(line, message, length);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == ' '))
        --length;
    line[length] = '\0';
    if (code == QELP_ERROR_OPTIONS) {
        PyErr_SetString(PyExc_ValueError, line);
        return NULL;
    }
    PyObject* error = PyObject_CallFunction(pyqelp_error, "s", line);
    if (error == NULL)
        return NULL;
    PyObject* code_object = PyLong_FromLong(code);
    PyObject* text_object = PyUnicode_FromString(text);
    int failed = code_object == NULL || text_object == NULL ||
                 PyObject_SetAttrString(error, "code", code_object) < 0 ||
                 PyObject_SetAttrString(error, "text", text_object) < 0;
    Py_XDECREF(code_object);
    Py_XDECREF(text_object);
    /* When a step above failed, its own exception is already set and is left to propagate. */
    if (!failed)
        PyErr_SetObject(pyqelp_error, error);
    Py_DECREF(error);
    return NULL;
}

int pyqelp_reserve(pyqelp_growing* out, size_t more)
{
    /* Relies on size never exceeding capacity; otherwise the unsigned subtraction would wrap. */
    if (out->capacity - out->size >= more)
        return 1;
    /* Doubling keeps the number of copies low: an empty buffer asked for 200000 bytes goes from
       65536 through 131072 to 262144. */
    size_t capacity = out->capacity ? out->capacity : 65536;
    while (capacity - out->size < more) {
        if (capacity > SIZE_MAX / 2)
            return 0;
        capacity *= 2;
    }
    char* data = realloc(out->data, capacity);
    if (data == NULL)
        return 0;
    out->data = data;
    out->capacity = capacity;
    return 1;
}

PyObject* pyqelp_take(pyqelp_growing* out)
{
    PyObject* result =
        PyBytes_FromStringAndSize(out->data ? out->data : "", (Py_ssize_t)out->size);
    free(out->data);
    /* Resetting the fields keeps a later take from freeing the same memory twice. */
    out->data = NULL;
    out->size = out->capacity = 0;
    return result;
}

void pyqelp_options(qelp_options* options, unsigned block_size, unsigned order,
                    unsigned record_size, int incremental, unsigned threads)
{
    qelp_options_init(options);
    options->block_size = block_size;
    options->order = order;
    options->record_size = record_size;
    options->incremental = incremental;
    options->threads = threads;
}
