#pragma once
// Result conversion: ToPython<T>::convert(value) makes the Python value of a body's
// result (a new reference). Creating a Python object never fails silently: a failure is
// the internal failure "Python API call failed". NumPy buffers convert in numpy.h.
#include <complex>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bind/object.h"
#include "bind/python.h"

namespace kq::bind {

/// Ends the call with "Python API call failed" (the pending Python error is dropped), or,
/// when that error is a MemoryError, with std::bad_alloc (a MemoryError at the boundary).
[[noreturn]] void api_call_failed();

/// Checks a freshly created object.
inline PyObject* made(PyObject* o) {
  if (!o) api_call_failed();
  return o;
}

/// A Python object built by the body itself (a new reference), returned as it is.
struct Owned {
  PyObject* obj = nullptr;
};

template <class T, class Enable = void>
struct ToPython;

template <>
struct ToPython<bool> {
  static PyObject* convert(bool v) { return Py_NewRef(v ? Py_True : Py_False); }
};
template <class T>
struct ToPython<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static PyObject* convert(T v) {
    if constexpr (std::is_signed_v<T>) return made(PyLong_FromLongLong(static_cast<long long>(v)));
    else return made(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
  }
};
template <class T>
struct ToPython<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static PyObject* convert(T v) { return made(PyFloat_FromDouble(static_cast<double>(v))); }
};
template <class T>
struct ToPython<std::complex<T>> {
  static PyObject* convert(std::complex<T> v) {
    return made(PyComplex_FromDoubles(static_cast<double>(v.real()), static_cast<double>(v.imag())));
  }
};
template <>
struct ToPython<std::string> {
  static PyObject* convert(const std::string& s) {
    return made(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
  }
};
template <>
struct ToPython<Owned> {
  static PyObject* convert(Owned o) { return made(o.obj); }
};

template <class T>
PyObject* to_python(T&& v) {
  return ToPython<std::remove_cvref_t<T>>::convert(std::forward<T>(v));
}

template <class T>
struct ToPython<std::optional<T>> {
  static PyObject* convert(std::optional<T>&& v) {
    if (!v) return Py_NewRef(Py_None);
    return to_python(std::move(*v));
  }
};

template <class T>
struct ToPython<std::vector<T>> {
  static PyObject* convert(std::vector<T>&& v) {
    PyObject* list = made(PyList_New(static_cast<Py_ssize_t>(v.size())));
    for (std::size_t i = 0; i < v.size(); ++i) {
      PyObject* item = nullptr;
      try {
        item = to_python(std::move(v[i]));
      } catch (...) {
        Py_DECREF(list);
        throw;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
  }
  static PyObject* convert(const std::vector<T>& v) { return convert(std::vector<T>(v)); }
};

template <class... Ts>
struct ToPython<std::tuple<Ts...>> {
  static PyObject* convert(std::tuple<Ts...>&& t) {
    PyObject* tuple = made(PyTuple_New(sizeof...(Ts)));
    try {
      [&]<std::size_t... K>(std::index_sequence<K...>) {
        (PyTuple_SET_ITEM(tuple, K, to_python(std::move(std::get<K>(t)))), ...);
      }(std::index_sequence_for<Ts...>{});
    } catch (...) {
      Py_DECREF(tuple);
      throw;
    }
    return tuple;
  }
};
template <class A, class B>
struct ToPython<std::pair<A, B>> {
  static PyObject* convert(std::pair<A, B>&& p) {
    return ToPython<std::tuple<A, B>>::convert(std::tuple<A, B>(std::move(p.first), std::move(p.second)));
  }
};

template <class Map>
struct DictToPython {
  static PyObject* convert(Map&& m) {
    PyObject* dict = made(PyDict_New());
    try {
      for (auto& [k, v] : m) {
        PyObject* pk = to_python(typename Map::key_type(k));
        PyObject* pv = nullptr;
        try {
          pv = to_python(std::move(v));
        } catch (...) {
          Py_DECREF(pk);
          throw;
        }
        const int rc = PyDict_SetItem(dict, pk, pv);
        Py_DECREF(pk);
        Py_DECREF(pv);
        if (rc < 0) api_call_failed();
      }
    } catch (...) {
      Py_DECREF(dict);
      throw;
    }
    return dict;
  }
};
template <class K, class V>
struct ToPython<std::map<K, V>> : DictToPython<std::map<K, V>> {};
template <class K, class V>
struct ToPython<std::unordered_map<K, V>> : DictToPython<std::unordered_map<K, V>> {};

/// A core value of one of the module's classes becomes a new instance owning it.
template <class T>
struct ToPython<T, std::enable_if_t<BoundCore<T>>> {
  static PyObject* convert(T&& v) {
    PyTypeObject* type = ClassOf<T>::type::type();
    if (!type) api_call_failed();
    return made(new_instance<T>(type, std::move(v)));
  }
};

}  // namespace kq::bind
