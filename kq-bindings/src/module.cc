// Module start-up: PyInit__kq_core and the registration of classes, functions and
// __version__, in their fixed order. A new class is its header here and one row in kExports.
#include <atomic>
#include <cstdint>

#include "bind/boundary.h"
#include "bind/ref.h"
#include "circuit/gate_sequence.h"
#include "circuit/quantum_dag.h"
#include "kq/ir/base/interrupt.h"
#include "module_functions.h"
#include "qec/mwpm_decoder.h"
#include "qec/qec_code.h"
#include "qec/union_find_decoder.h"
#include "state/stabilizer_tableau.h"
#include "state/state.h"
#include "testing_hooks.h"
#include "toolchain/compiler.h"
#include "toolchain/coupling_map.h"
#include "state/mps_state.h"
#include "toolchain/pulse_schedule.h"
#include "toolchain/router.h"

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

// One public name of the module: a class (its type object) or a module function.
struct Export {
  const char* name;
  PyTypeObject* (*type)();  // nullptr for a module function
};

template <class Cls>
constexpr Export class_row() {
  return {Cls::name, &Cls::type};
}

constexpr Export function_row(const char* name) { return {name, nullptr}; }

// Everything the module exports, in __all__ order.
constexpr Export kExports[] = {
    class_row<QuantumDagClass>(),
    class_row<GateSequenceClass>(),
    class_row<MpsStateClass>(),
    class_row<StateClass>(),
    class_row<StabilizerTableauClass>(),
    function_row("pauli_twirl"),
    function_row("pauli_twirl_circuit"),
    class_row<CompilerClass>(),
    class_row<CouplingMapClass>(),
    class_row<RouterClass>(),
    class_row<PulseScheduleClass>(),
    class_row<QecCodeClass>(),
    class_row<MwpmDecoderClass>(),
    class_row<UnionFindDecoderClass>(),
    function_row("gpu_available"),
    function_row("gpu_diagnose"),
    function_row("hamiltonian_expval"),
    function_row("rss_bytes"),
};

bool init_module(PyObject* m) {
  for (const Export& e : kExports) {
    if (!(e.type ? add_class(m, e.name, e.type()) : add_function(m, e.name))) return false;
  }
  return add(m, "__version__", PyUnicode_FromString("0.1.12")) && add_testing_hooks(m);
}

// Long loops of the core poll this on the calling thread, which holds the interpreter lock:
// a signal handler that raised (Ctrl-C's KeyboardInterrupt) leaves its exception set and
// stops the call.
bool signal_pending() { return PyErr_CheckSignals() != 0; }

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
  kq::set_interrupt_check(signal_pending);
  if (!the_module) the_module = Py_NewRef(m.get());  // else keep the one stored first
  return Py_NewRef(the_module);
}

}  // namespace
}  // namespace kq::bind

PyMODINIT_FUNC PyInit__kq_core() { return kq::bind::guarded<PyObject*>(kq::bind::start_up); }
