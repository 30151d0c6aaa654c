/*
 * Converts single Python objects into core scalars, strings and item streams, reporting each
 * failure as a binding Error. A Pending error means CPython has already set the exception. The
 * integer readers go through the index protocol, so any object with __index__ is accepted.
 * SequenceReader::open picks indexed reading for exact lists and tuples and iteration for every
 * other sequence; next() then yields items until it returns an empty Ref. After a parameter's
 * conversion fails, argument_error rewrites the pending TypeError so that it names that parameter.
 */
#include "bind/extract.h"

#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "bind/boundary.h"

namespace kq::bind {

std::string type_name(PyObject* o) {
  const char* full = Py_TYPE(o)->tp_name;
  // Keeps only the text after the last dot of tp_name, so "numpy.ndarray" becomes "ndarray"; a
  // name without a dot is returned whole.
  const char* dot = std::strrchr(full, '.');
  return dot ? dot + 1 : full;
}

std::unexpected<Error> cannot_convert(PyObject* o, std::string_view kind) {
  return type_error(fmt::format("'{}' object cannot be converted to '{}'", type_name(o), kind));
}

Result<std::uint64_t> extract_u64(PyObject* o) {
  Ref index(PyNumber_Index(o));
  if (!index) return pending();
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // ULLONG_MAX is a legitimate result, so the all-ones value is a failure only when the error
  // indicator is also set; a negative int fails here with CPython's own OverflowError.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return pending();
  return static_cast<std::uint64_t>(v);
}

Result<std::int64_t> extract_i64(PyObject* o) {
  Ref index(PyNumber_Index(o));
  if (!index) return pending();
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) return pending();
  return static_cast<std::int64_t>(v);
}

Result<std::uint8_t> extract_byte(PyObject* o) {
  // Byte lists (syndromes, Pauli codes) are long: a plain int is read without the index
  // protocol's new reference.
  if (PyLong_CheckExact(o)) {
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(o, &overflow);
    // Anything outside 0..255, such as 300 or -1, falls through to the general path, which chooses
    // the error message.
    if (overflow == 0 && v >= 0 && v <= 255) return static_cast<std::uint8_t>(v);
  }
  Ref index(PyNumber_Index(o));
  if (!index) return pending();
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) {
    // Only an overflow of the 64-bit read is replaced, by the 32-bit message; any other error,
    // such as a TypeError from a str, stays pending.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return pending();
    PyErr_Clear();
    return overflow_error("Python int too large to convert to C long");
  }
  // The byte is read through a 32-bit C long first: beyond that range CPython's own
  // overflow message, inside it the narrowing message.
  if (v < INT32_MIN || v > INT32_MAX) return overflow_error("Python int too large to convert to C long");
  // Tracing the checks: -5 and 300 both fit 32 bits and get this message, while 2**40 gets the
  // "too large" one above.
  if (v < 0 || v > 255) return overflow_error("out of range integral type conversion attempted");
  return static_cast<std::uint8_t>(v);
}

Result<double> extract_f64(PyObject* o) {
  // An exact float is read directly; any other object goes through PyFloat_AsDouble's conversion,
  // where -1.0 is ambiguous until the error indicator is checked.
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return pending();
  return v;
}

Result<bool> extract_bool(PyObject* o) {
  // Only a real bool is accepted: the int 1 is a TypeError here, not a truthy value.
  if (!PyBool_Check(o)) return cannot_convert(o, "bool");
  return o == Py_True;
}

Result<std::string> extract_text(PyObject* o) {
  if (!PyUnicode_Check(o)) return cannot_convert(o, "str");
  Py_ssize_t n = 0;
  // Reading with an explicit size keeps embedded NUL characters; an encoding failure, such as a
  // lone surrogate, leaves CPython's error pending.
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (!s) return pending();
  return std::string(s, static_cast<std::size_t>(n));
}

Result<SequenceReader> SequenceReader::open(PyObject* o) {
  // A str is a sequence, but as a list argument it is refused outright.
  if (PyUnicode_Check(o)) return type_error("Can't extract `str` to `Vec`");
  if (PyList_CheckExact(o)) return SequenceReader(Ref(Py_NewRef(o)), true, static_cast<std::size_t>(PyList_GET_SIZE(o)));
  if (PyTuple_CheckExact(o)) {
    return SequenceReader(Ref(Py_NewRef(o)), true, static_cast<std::size_t>(PyTuple_GET_SIZE(o)));
  }
  if (!PySequence_Check(o)) return cannot_convert(o, "Sequence");
  std::size_t hint = 0;
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) {
    // A failing length query only drops the hint to 0; the iterator is still tried.
    continue_internal_failure_if_any();  // only ordinary errors of the query are ignored
    PyErr_Clear();
  } else {
    hint = static_cast<std::size_t>(n);
  }
  Ref iter(PyObject_GetIter(o));
  if (!iter) return pending();
  return SequenceReader(std::move(iter), false, hint);
}

Result<Ref> SequenceReader::next() {
  if (indexed_) {
    PyObject* seq = source_.get();
    if (PyList_CheckExact(seq)) {
      // The bound is compared with the current size on every call, so a list shortened by a
      // callback between items ends early instead of being read past its end.
      if (position_ >= PyList_GET_SIZE(seq)) return Ref();
      return Ref(Py_NewRef(PyList_GET_ITEM(seq, position_++)));
    }
    if (position_ >= PyTuple_GET_SIZE(seq)) return Ref();
    return Ref(Py_NewRef(PyTuple_GET_ITEM(seq, position_++)));
  }
  Ref item(PyIter_Next(source_.get()));
  // PyIter_Next returns null both at exhaustion and on error; only the error indicator tells the
  // two apart.
  if (!item && PyErr_Occurred()) return pending();
  return item;
}

Result<void> check_tuple(PyObject* o, std::size_t k, const Ctx& ctx) {
  if (!PyTuple_Check(o)) return cannot_convert(o, "tuple");
  const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(o));
  if (n == k) return {};
  std::string text = fmt::format("expected tuple of length {}, but got tuple of length {}", k, n);
  if (ctx.family == Family::Toolchain) return type_error(std::move(text));
  return value_error(std::move(text));
}

Error argument_error(std::string_view name, Error e, Family family) {
  // A Type error from a body is first raised as a real TypeError so it can be wrapped like one
  // raised by CPython; any other non-Pending kind is returned untouched.
  if (e.kind == ErrorKind::Type) {
    PyErr_SetString(PyExc_TypeError, e.text.c_str());
  } else if (e.kind != ErrorKind::Pending) {
    return e;
  }
  // Returning Error{}, whose kind is Pending, leaves whatever exception is set, or none, exactly
  // as it is.
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_TypeError)) return Error{};
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Normalizing makes `value` an exception instance whose str and cause can be read; `first` then
  // owns the reference that PyErr_Fetch returned.
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb) PyException_SetTraceback(value, tb);
  Ref first(value);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  Ref text(PyObject_Str(first.get()));
  if (!text) return Error{};
  // For example, name "qubits" and first text "'str' object cannot be interpreted as an integer"
  // give "argument 'qubits': 'str' object cannot be interpreted as an integer".
  Ref message(PyUnicode_FromFormat("argument '%s': %U", std::string(name).c_str(), text.get()));
  if (!message) return Error{};
  Ref replaced(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!replaced) return Error{};
  // The circuit classes carry over the first error's cause; the toolchain classes make
  // the first error itself the cause.
  PyObject* cause = family == Family::Toolchain ? Py_NewRef(first.get()) : PyException_GetCause(first.get());
  if (cause) PyException_SetCause(replaced.get(), cause);  // steals `cause`
  PyErr_SetObject(PyExc_TypeError, replaced.get());
  return Error{};
}

}  // namespace kq::bind
