/*
 * vlx._vlx: the vlx library's calls for Python; the vlx package builds the
 * sound-file interface on them. Library failures become vlx.VlxError (an
 * OSError) with the library's code in `code` and its text in `text`; an
 * exception a Python file object raised inside a call is raised as it is.
 */
#define PY_ARRAY_UNIQUE_SYMBOL pyvlx_numpy_api
#include "pyvlx_common.h"

#include <numpy/arrayobject.h>

PyObject* pyvlx_error;

PyObject* pyvlx_raise(int32_t code)
{
    const char* text = vlx_error_text(code);
    PyObject* error = PyObject_CallFunction(pyvlx_error, "s", text);
    if (error == NULL)
        return NULL;
    PyObject* code_object = PyLong_FromLong(code);
    PyObject* text_object = PyUnicode_FromString(text);
    int failed = code_object == NULL || text_object == NULL ||
                 PyObject_SetAttrString(error, "code", code_object) < 0 ||
                 PyObject_SetAttrString(error, "text", text_object) < 0;
    Py_XDECREF(code_object);
    Py_XDECREF(text_object);
    if (!failed)
        PyErr_SetObject(pyvlx_error, error);
    Py_DECREF(error);
    return NULL;
}

static PyObject* module_error_text(PyObject* self, PyObject* arg)
{
    (void)self;
    long code = PyLong_AsLong(arg);
    if (code == -1 && PyErr_Occurred())
        return NULL;
    return PyUnicode_FromString(vlx_error_text((int32_t)code));
}

static PyMethodDef module_methods[] = {
    {"error_text", module_error_text, METH_O, "error_text(code) -> the library's text"},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_vlx", "The vlx library's calls; use the vlx package.", -1,
    module_methods, NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__vlx(void)
{
    import_array();
    PyObject* module = PyModule_Create(&module_definition);
    if (module == NULL)
        return NULL;
    pyvlx_error = PyErr_NewExceptionWithDoc(
        "vlx.VlxError", "A failure the vlx library reported: `code` and its `text`.",
        PyExc_OSError, NULL);
    if (pyvlx_error == NULL || PyModule_AddObjectRef(module, "VlxError", pyvlx_error) < 0 ||
        PyType_Ready(&pyvlx_file_type) < 0 || PyType_Ready(&pyvlx_encoder_type) < 0 ||
        PyModule_AddObjectRef(module, "File", (PyObject*)&pyvlx_file_type) < 0 ||
        PyModule_AddObjectRef(module, "Encoder", (PyObject*)&pyvlx_encoder_type) < 0 ||
        PyModule_AddStringConstant(module, "version", vlx_version()) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
