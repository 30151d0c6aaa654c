#pragma once
// Builds the CPython class object of a binding class from its tables. A class is a
// struct `Cls` (in the class header <area>/<class>.h: `name`, `family`, `using Core`,
// `type()`) and a struct `Table` in the class's own file, with any of:
//   static constexpr auto constructor = ctor<&make>("(a, b)");   // else refused
//   static constexpr auto methods = std::tuple{method<&f>("f(x)", "doc"), ...};
//   static constexpr auto getters = std::tuple{getter<&g>("n"), ...};
//   static constexpr auto repr = &repr_fn;     // std::string (const Core&)
//   static constexpr auto length = &len_fn;    // std::size_t (const Core&)
//   static constexpr const char* doc = "...";  // nullptr: no docstring
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bind/row.h"

namespace kq::bind {

/// The pseudo-class of module functions: no receiver, messages name "f()".
template <Family F>
struct FunctionsOf {
  static constexpr const char* name = "";
  static constexpr Family family = F;
  using Core = void;
};
using ModuleFunctions = FunctionsOf<Family::Circuit>;

template <class Cls>
inline constexpr bool is_module_functions_v = false;
template <Family F>
inline constexpr bool is_module_functions_v<FunctionsOf<F>> = true;

/// The display name of the spec `spec()` returns, for out-of-memory messages; nullptr when
/// the spec cannot be had.
inline const char* display_of(const CallSpec& (*spec)()) noexcept {
  try {
    return spec().display.c_str();
  } catch (...) {
    return nullptr;
  }
}

template <class Cls, class Table, std::size_t I>
struct MethodEntry {
  static constexpr const auto& row = std::get<I>(Table::methods);
  static constexpr unsigned flags = row.flags;
  static constexpr bool kReceiver = (flags & kStatic) == 0 && !is_module_functions_v<Cls>;
  using Inv = Invoker<RowFn<std::remove_cvref_t<decltype(row)>>::value, typename Cls::Core, kReceiver,
                      (flags & kMutating) != 0>;

  static const CallSpec& spec() {
    static const CallSpec s = [] {
      CallSpec c = parse_call_spec(Cls::name, row.signature, Cls::family);
      Inv::validate(c);
      return c;
    }();
    return s;
  }

  static const char* display() { return display_of(spec); }

  static PyObject* fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(
        [&]() -> Result<PyObject*> {
          const CallSpec& s = spec();
          std::array<PyObject*, Inv::kParams + 1> slots{};
          if (!match_fast(s, args, nargs, kwnames, slots.data())) return pending();
          return Inv::run(self, slots.data(), s, ToPythonSink{});
        },
        display);
  }

  static PyObject* noargs(PyObject* self, PyObject*) {
    return guarded<PyObject*>(
        [&]() -> Result<PyObject*> {
          std::array<PyObject*, 1> slots{};
          return Inv::run(self, slots.data(), spec(), ToPythonSink{});
        },
        display);
  }

  static PyMethodDef def() {
    const CallSpec& s = spec();
    const bool no_args = s.params.empty();
    int ml_flags = no_args ? METH_NOARGS : (METH_FASTCALL | METH_KEYWORDS);
    if ((flags & kStatic) != 0 && !is_module_functions_v<Cls>) ml_flags |= METH_STATIC;
    PyCFunction fn = no_args ? noargs : reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fast));
    return {keep(s.name), fn, ml_flags, keep(signature_doc(s.name, text_signature(s, kReceiver), row.doc))};
  }
};

/// The method table (with its terminating entry) of `Table::methods`, built once.
template <class Cls, class Table>
PyMethodDef* method_defs() {
  static PyMethodDef* defs = [] {
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Table::methods)>>;
    auto* out = new PyMethodDef[n + 1]{};  // lives as long as the class
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((out[I] = MethodEntry<Cls, Table, I>::def()), ...);
    }(std::make_index_sequence<n>{});
    return out;
  }();
  return defs;
}

template <class Cls, class Table, std::size_t I>
struct GetterEntry {
  static constexpr const auto& row = std::get<I>(Table::getters);
  static constexpr auto F = RowFn<std::remove_cvref_t<decltype(row)>>::value;

  static PyObject* get(PyObject* self, void*) {
    return guarded<PyObject*>([&]() -> Result<PyObject*> {
      auto b = SharedBorrow<typename Cls::Core>::take(self);
      if (!b) return std::unexpected(std::move(b.error()));
      return to_python(F(b->get()));
    });
  }
};

template <class Cls, class Table>
PyGetSetDef* getset_defs() {
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(Table::getters)>>;
  auto* out = new PyGetSetDef[n + 1]{};  // lives as long as the class
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((out[I] = PyGetSetDef{std::get<I>(Table::getters).name, GetterEntry<Cls, Table, I>::get, nullptr,
                           std::get<I>(Table::getters).doc, nullptr}),
     ...);
  }(std::make_index_sequence<n>{});
  return out;
}

template <class Cls, class Table>
struct ConstructorEntry {
  using Core = typename Cls::Core;
  using Inv = Invoker<RowFn<std::remove_cvref_t<decltype(Table::constructor)>>::value, Core, false, false>;

  static const CallSpec& spec() {
    static const CallSpec s = [] {
      CallSpec c = parse_call_spec(Cls::name, Table::constructor.signature, Cls::family);
      Inv::validate(c);
      return c;
    }();
    return s;
  }

  static const char* display() { return display_of(spec); }

  static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(
        [&]() -> Result<PyObject*> {
          const CallSpec& s = spec();
          std::array<PyObject*, Inv::kParams + 1> slots{};
          if (!match_tuple(s, args, kwargs, slots.data())) return pending();
          return Inv::run(nullptr, slots.data(), s,
                          [type](Core&& core) { return made(new_instance<Core>(type, std::move(core))); });
        },
        display);
  }
};

template <class Cls, class Table>
struct SlotEntries {
  using Core = typename Cls::Core;

  static PyObject* refuse(PyTypeObject*, PyObject*, PyObject*) {
    return guarded<PyObject*>(
        [&]() -> Result<PyObject*> { return type_error(fmt::format("No constructor defined for {}", Cls::name)); });
  }

  static PyObject* repr(PyObject* self) {
    return guarded<PyObject*>([&]() -> Result<PyObject*> {
      auto b = SharedBorrow<Core>::take(self);
      if (!b) return std::unexpected(std::move(b.error()));
      return to_python(Table::repr(b->get()));
    });
  }

  static Py_ssize_t length(PyObject* self) {
    return guarded<Py_ssize_t>([&]() -> Result<Py_ssize_t> {
      auto b = SharedBorrow<Core>::take(self);
      if (!b) return std::unexpected(std::move(b.error()));
      return static_cast<Py_ssize_t>(Table::length(b->get()));
    });
  }
};

/// Creates a heap type "builtins.<name>" from `slots`: not subclassable, no instance
/// __dict__, no weak references. nullptr with a Python error set on failure.
PyTypeObject* make_class(const char* name, std::size_t basicsize, std::vector<PyType_Slot> slots);

/// The class object of `Cls`, created on first request and kept for the process.
template <class Cls, class Table>
PyTypeObject* class_type() {
  static PyTypeObject* type = nullptr;
  if (type) return type;
  using Core = typename Cls::Core;
  using Slots = SlotEntries<Cls, Table>;
  std::vector<PyType_Slot> slots;
  auto add = [&](int id, auto* p) {
    slots.push_back({id, const_cast<void*>(reinterpret_cast<const void*>(p))});
  };
  std::string doc;
  const char* table_doc = nullptr;
  if constexpr (requires { Table::doc; }) table_doc = Table::doc;
  if constexpr (requires { Table::constructor; }) {
    using Ctor = ConstructorEntry<Cls, Table>;
    add(Py_tp_new, Ctor::construct);
    doc = signature_doc(Cls::name, text_signature(Ctor::spec(), false), table_doc ? table_doc : "");
  } else {
    add(Py_tp_new, Slots::refuse);
    if (table_doc) doc = table_doc;
  }
  if (!doc.empty() || table_doc) add(Py_tp_doc, keep(doc));
  add(Py_tp_dealloc, dealloc_instance<Core>);
  if constexpr (requires { Table::methods; }) add(Py_tp_methods, method_defs<Cls, Table>());
  if constexpr (requires { Table::getters; }) add(Py_tp_getset, getset_defs<Cls, Table>());
  if constexpr (requires { Table::repr; }) add(Py_tp_repr, Slots::repr);
  if constexpr (requires { Table::length; }) add(Py_mp_length, Slots::length);
  PyTypeObject* made_type = make_class(Cls::name, sizeof(Object<Core>), std::move(slots));
  if (!made_type) return nullptr;
  if (type) {  // a callback let another thread create it first
    Py_DECREF(made_type);
    return type;
  }
  type = made_type;
  return type;
}

}  // namespace kq::bind
