/*
 * What the parts of qelp._qelp share: the exception, output gathered
 * without the interpreter lock, and the library's options.
 */
#ifndef PYQELP_COMMON_H
#define PYQELP_COMMON_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "qelp.h"

/* qelp.QelpError, created when the module is. */
extern PyObject* pyqelp_error;

/* Raises QelpError with the library's `code` and `text` (ValueError for
 * QELP_ERROR_OPTIONS), its message `message` where there is one (without
 * its trailing newline), else the code's text. Returns NULL. */
PyObject* pyqelp_raise(int code, const char* message);

/* Output gathered while the interpreter lock is released. */
typedef struct {
    char* data;
    size_t size;
    size_t capacity;
} pyqelp_growing;

/* Room for `more` bytes after `size`; 0 when memory ran out. Needs no lock. */
int pyqelp_reserve(pyqelp_growing* out, size_t more);

/* The gathered bytes as a bytes object; frees the buffer either way. */
PyObject* pyqelp_take(pyqelp_growing* out);

/* Library options from the values the Python side checked. */
void pyqelp_options(qelp_options* options, unsigned block_size, unsigned order,
                    unsigned record_size, int incremental, unsigned threads);

/* The types and functions of the other parts, for the module's table. */
extern PyTypeObject pyqelp_compressor_type;
extern PyTypeObject pyqelp_decompressor_type;
extern PyMethodDef pyqelp_block_methods[];

#endif
