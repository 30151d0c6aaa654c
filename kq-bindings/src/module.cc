// Module start-up: PyInit__kq_core and the registration of classes, functions and
// __version__, in their fixed order.
#include <atomic>
#include <cstdint>

#include "bind/boundary.h"
#include "bind/ref.h"
#include "classes.h"
#include "module_functions.h"
#include "testing_hooks.h"

namespace kq::bind {
namespace {

std::atomic<std::int64_t> owner_interpreter{-1};
PyObject* the_module = nullptr;  // one per process, never released

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_kq_core", "The Python module exposed to Python.", 0, nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

// Appends `name` to __all__ (created on first use), then sets the attribute. Consumes
// `value`, a new reference that may be nullptr after a failed creation.
bool add(PyObject* module, const char* name, PyObject* value) {
  Ref owned(value);
  if (!owned) return false;
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return false;
  }
  Ref text(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return false;
  return PyModule_AddObjectRef(module, name, owned.get()) == 0;
}

bool add_class(PyObject* module, const char* name, PyTypeObject* type) {
  if (!type) return false;
  return add(module, name, Py_NewRef(reinterpret_cast<PyObject*>(type)));
}

bool add_function(PyObject* module, const char* name) {
  PyMethodDef* def = module_function(name);
  if (!def) {
    PyErr_Format(PyExc_SystemError, "no module function %s", name);
    return false;
  }
  Ref module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  return add(module, name, PyCFunction_NewEx(def, module, module_name.get()));
}

bool init_module(PyObject* m) {
  return add_class(m, "QuantumDAG", QuantumDagClass::type()) &&
         add_class(m, "GateSequence", GateSequenceClass::type()) &&
         add_class(m, "MPSState", MpsStateClass::type()) &&
         add_class(m, "State", StateClass::type()) &&
         add_class(m, "StabilizerTableau", StabilizerTableauClass::type()) &&
         add_function(m, "pauli_twirl") &&
         add_function(m, "pauli_twirl_circuit") &&
         add_class(m, "Compiler", CompilerClass::type()) &&
         add_class(m, "CouplingMap", CouplingMapClass::type()) &&
         add_class(m, "Router", RouterClass::type()) &&
         add_class(m, "PulseSchedule", PulseScheduleClass::type()) &&
         add_class(m, "QECCode", QecCodeClass::type()) &&
         add_class(m, "MWPMDecoder", MwpmDecoderClass::type()) &&
         add_class(m, "UnionFindDecoder", UnionFindDecoderClass::type()) &&
         add_function(m, "gpu_available") &&
         add_function(m, "gpu_diagnose") &&
         add_function(m, "hamiltonian_expval") &&
         add_function(m, "rss_bytes") &&
         add(m, "__version__", PyUnicode_FromString("0.1.12")) &&
         add_testing_hooks(m);
}

Result<PyObject*> start_up() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1) return pending();
  std::int64_t expected = -1;
  if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "this module was initialised by another interpreter of the process; its extension modules "
                    "do not yet support subinterpreters");
    return pending();
  }
  if (the_module) return Py_NewRef(the_module);
  Ref m(PyModule_Create(&module_def));
  if (!m) return pending();
  if (!init_module(m.get())) return pending();
  if (!the_module) the_module = Py_NewRef(m.get());  // else keep the one stored first
  return Py_NewRef(the_module);
}

}  // namespace
}  // namespace kq::bind

PyMODINIT_FUNC PyInit__kq_core() { return kq::bind::guarded<PyObject*>(kq::bind::start_up); }
