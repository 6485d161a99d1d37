/*
 * qelp._qelp: the library's calls for Python. Everything that checks and
 * names options, opens files and splits work lives in the pure-Python part
 * of the package; this module only moves bytes in and out of the library,
 * with the interpreter lock released while the library works.
 *
 * Library failures become qelp.QelpError (an OSError, as the standard
 * library's compressors raise for bad data) with the library's code in
 * `code` and its fixed text in `text`; QELP_ERROR_OPTIONS becomes
 * ValueError.
 */
#include "pyqelp_common.h"

#include <limits.h>
#include <string.h>

static int growing_write(void* user, const void* data, size_t size)
{
    pyqelp_growing* out = user;
    if (!pyqelp_reserve(out, size))
        return 1;
    memcpy(out->data + out->size, data, size);
    out->size += size;
    return 0;
}

/* The input of a one-shot call. */
typedef struct {
    const char* data;
    size_t size;
    size_t position;
} reading;

static long reading_read(void* user, void* data, size_t size)
{
    reading* in = user;
    size_t left = in->size - in->position;
    if (size > left)
        size = left;
    if (size > (size_t)LONG_MAX)
        size = (size_t)LONG_MAX;
    memcpy(data, in->data + in->position, size);
    in->position += size;
    return (long)size;
}

/* Runs one whole stream through the library's streaming calls over memory:
 * no output bound to guess, and the context keeps the command line's
 * message for the exception. */
static PyObject* one_shot(Py_buffer* input, const qelp_options* options, int compressing)
{
    reading in = {input->buf, (size_t)input->len, 0};
    pyqelp_growing out = {NULL, 0, 0};
    int code = QELP_ERROR_MEMORY;
    qelp_context* context;
    Py_BEGIN_ALLOW_THREADS
    context = qelp_context_new();
    if (context != NULL)
        code = compressing
            ? qelp_compress_stream(context, options, reading_read, &in, growing_write, &out)
            : qelp_decompress_stream(context, options, reading_read, &in, growing_write, &out);
    Py_END_ALLOW_THREADS
    if (code != QELP_OK) {
        free(out.data);
        pyqelp_raise(code, context ? qelp_context_message(context) : NULL);
        qelp_context_free(context);
        return NULL;
    }
    qelp_context_free(context);
    return pyqelp_take(&out);
}

static PyObject* module_compress(PyObject* self, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"data", "block_size", "order", "record_size", "incremental",
                               "threads", NULL};
    Py_buffer input;
    unsigned block_size, order, record_size, threads;
    int incremental;
    (void)self;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*IIIpI", keywords, &input, &block_size,
                                     &order, &record_size, &incremental, &threads))
        return NULL;
    qelp_options options;
    pyqelp_options(&options, block_size, order, record_size, incremental, threads);
    PyObject* result = one_shot(&input, &options, 1);
    PyBuffer_Release(&input);
    return result;
}

static PyObject* module_decompress(PyObject* self, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"data", "threads", NULL};
    Py_buffer input;
    unsigned threads;
    (void)self;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*I", keywords, &input, &threads))
        return NULL;
    qelp_options options;
    qelp_options_init(&options);
    options.threads = threads;
    PyObject* result = one_shot(&input, &options, 0);
    PyBuffer_Release(&input);
    return result;
}

static PyObject* module_error_text(PyObject* self, PyObject* arg)
{
    (void)self;
    long code = PyLong_AsLong(arg);
    if (code == -1 && PyErr_Occurred())
        return NULL;
    return PyUnicode_FromString(qelp_error_text((int)code));
}

static PyMethodDef module_methods[] = {
    {"compress", (PyCFunction)(void (*)(void))module_compress, METH_VARARGS | METH_KEYWORDS,
     "compress(data, block_size, order, record_size, incremental, threads) -> bytes"},
    {"decompress", (PyCFunction)(void (*)(void))module_decompress, METH_VARARGS | METH_KEYWORDS,
     "decompress(data, threads) -> bytes"},
    {"error_text", module_error_text, METH_O, "error_text(code) -> the library's text"},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_qelp", "The qelp library's calls; use the qelp package.", -1,
    module_methods, NULL, NULL, NULL, NULL};

/* Adds the functions of `methods` to `module`; -1 on failure. */
static int add_functions(PyObject* module, PyMethodDef* methods)
{
    for (; methods->ml_name != NULL; ++methods) {
        PyObject* function = PyCFunction_NewEx(methods, NULL, NULL);
        if (function == NULL || PyModule_AddObject(module, methods->ml_name, function) < 0) {
            Py_XDECREF(function);
            return -1;
        }
    }
    return 0;
}

PyMODINIT_FUNC PyInit__qelp(void)
{
    PyObject* module = PyModule_Create(&module_definition);
    if (module == NULL)
        return NULL;
    pyqelp_error = PyErr_NewExceptionWithDoc(
        "qelp.QelpError",
        "A failure the qelp library reported: `code` is its code, `text` its fixed text.",
        PyExc_OSError, NULL);
    if (pyqelp_error == NULL || PyModule_AddObjectRef(module, "QelpError", pyqelp_error) < 0 ||
        PyType_Ready(&pyqelp_compressor_type) < 0 || PyType_Ready(&pyqelp_decompressor_type) < 0 ||
        PyModule_AddObjectRef(module, "Compressor", (PyObject*)&pyqelp_compressor_type) < 0 ||
        PyModule_AddObjectRef(module, "Decompressor", (PyObject*)&pyqelp_decompressor_type) < 0 ||
        add_functions(module, pyqelp_block_methods) < 0 ||
        PyModule_AddStringConstant(module, "version", qelp_version()) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
