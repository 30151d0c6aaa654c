#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyModuleDef kq_module = {PyModuleDef_HEAD_INIT, "_kq_core", "The Python module exposed to Python.", -1,
                                nullptr, nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit__kq_core() {
  PyObject* m = PyModule_Create(&kq_module);
  if (m && PyModule_AddStringConstant(m, "__version__", "0.1.12") < 0) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
