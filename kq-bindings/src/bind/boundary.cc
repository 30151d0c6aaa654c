#include "bind/boundary.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "kq/ir/base/building_note.h"

namespace kq::bind {
namespace {

thread_local int lock_depth = 0;

constexpr const char* kInternalDoc =
    "Raised when the core of _kq_core fails internally.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so it usually\n"
    "propagates to the top and ends the interpreter.";

constexpr const char* kNoText = "internal failure without a message";

PyObject* kind_type(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Type: return PyExc_TypeError;
    case ErrorKind::Value: return PyExc_ValueError;
    case ErrorKind::Overflow: return PyExc_OverflowError;
    case ErrorKind::Memory: return PyExc_MemoryError;
    case ErrorKind::Runtime: return PyExc_RuntimeError;
    case ErrorKind::Method:
    case ErrorKind::Pending: break;
  }
  return PyExc_RuntimeError;
}

// Once per process: the host's MethodError, or RuntimeError for the rest of the process
// when the host module or its class cannot be had.
PyObject* method_error_class() {
  static PyObject* cls = nullptr;
  if (cls) return cls;
  PyObject* found = nullptr;
  if (PyObject* mod = PyImport_ImportModule("kelquin.utils.exceptions")) {
    found = PyObject_GetAttrString(mod, "MethodError");
    Py_DECREF(mod);
  }
  if (!found) {
    PyErr_Clear();
    found = Py_NewRef(PyExc_RuntimeError);
  }
  if (cls) {  // a callback let another thread store one first
    Py_DECREF(found);
    return cls;
  }
  cls = found;
  return cls;
}

void raise_method_error(const std::string& text) {
  PyObject* cls = method_error_class();
  PyObject* arg = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!arg) return;
  PyObject* inst = PyObject_CallOneArg(cls, arg);
  Py_DECREF(arg);
  if (!inst) return;  // the class itself raised: that exception stands
  if (!PyExceptionInstance_Check(inst)) {
    Py_DECREF(inst);
    PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    return;
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(inst)), inst);
  Py_DECREF(inst);
}

// Text of a pending internal-error exception (its first argument), consuming it after
// writing a notice and the traceback to stderr.
std::string take_internal_failure() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  std::string text = kNoText;
  if (value) {
    PyObject* args = PyObject_GetAttrString(value, "args");
    if (args && PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0) {
      if (PyObject* s = PyObject_Str(PyTuple_GET_ITEM(args, 0))) {
        if (const char* c = PyUnicode_AsUTF8(s)) text = c;
        Py_DECREF(s);
      }
    }
    Py_XDECREF(args);
    PyErr_Clear();
  }
  std::fputs("_kq_core: an internal failure came back from Python; it ends this call too.\n", stderr);
  if (type) PyErr_Display(type, value, tb);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return text;
}

bool pending_is_internal() {
  PyObject* cls = internal_error_type();
  if (!cls) {
    PyErr_Clear();
    return false;
  }
  return PyErr_Occurred() && PyErr_ExceptionMatches(cls);
}

}  // namespace

// The first call on a thread also sets up what reporting a failure needs there, while
// memory is still there.
LockScope::LockScope() noexcept {
  thread_local const bool reserved = (kq::reserve_failure_reporting(), true);
  (void)reserved;
  // A note unwound by an exception that a body caught itself names nothing of this call.
  if (lock_depth == 0) kq::BuildingNote::clear_unwound();
  ++lock_depth;
}
LockScope::~LockScope() { --lock_depth; }
int LockScope::depth() noexcept { return lock_depth; }

PyObject* internal_error_type() {
  static PyObject* type = nullptr;
  if (type) return type;
  // Creating the class must not disturb an exception that is being examined.
  PyObject *et, *ev, *etb;
  PyErr_Fetch(&et, &ev, &etb);
  PyObject* made = PyErr_NewExceptionWithDoc("_kq_core.InternalError", kInternalDoc, PyExc_BaseException, nullptr);
  if (!made) {
    Py_XDECREF(et);
    Py_XDECREF(ev);
    Py_XDECREF(etb);
    return nullptr;
  }
  PyErr_Restore(et, ev, etb);
  if (type) {
    Py_DECREF(made);
    return type;
  }
  type = made;
  return type;
}

void raise_internal(const std::string& text) {
  PyObject* cls = internal_error_type();
  if (!cls) kq::stop("Python API call failed");
  const std::string& t = text.empty() ? std::string(kNoText) : text;
  PyObject* arg = PyUnicode_DecodeUTF8(t.data(), static_cast<Py_ssize_t>(t.size()), "replace");
  if (!arg) kq::stop("Python API call failed");
  PyErr_SetObject(cls, arg);
  Py_DECREF(arg);
}

void continue_internal_failure_if_any() {
  if (pending_is_internal()) kq::stop(take_internal_failure());
}

void raise_error(const Error& error) {
  switch (error.kind) {
    case ErrorKind::Pending:
      if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
      } else if (pending_is_internal()) {
        raise_internal(take_internal_failure());
      }
      return;
    case ErrorKind::Method:
      raise_method_error(error.text);
      return;
    case ErrorKind::Memory:
      if (error.text.empty()) {
        raise_out_of_memory(nullptr);
        return;
      }
      [[fallthrough]];
    default: {
      PyObject* arg = PyUnicode_DecodeUTF8(error.text.data(), static_cast<Py_ssize_t>(error.text.size()), "replace");
      if (!arg) return;
      PyErr_SetObject(kind_type(error.kind), arg);
      Py_DECREF(arg);
    }
  }
}

void raise_out_of_memory(const char* call) noexcept {
  // Unwinding has freed what the body held, so the text can be made.
  try {
    std::string_view note = kq::BuildingNote::current();
    if (note.empty()) note = kq::BuildingNote::unwound();
    const std::string text = !note.empty() ? fmt::format("out of memory building {}", note)
                             : call       ? fmt::format("out of memory building the result of {}", call)
                                          : std::string("out of memory");
    PyErr_SetString(PyExc_MemoryError, text.c_str());
  } catch (...) {
    PyErr_SetString(PyExc_MemoryError, "out of memory");
  }
  kq::BuildingNote::clear_unwound();
}

void abort_at_boundary() noexcept {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::abort();
}

}  // namespace kq::bind
