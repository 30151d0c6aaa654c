#pragma once
// Declarative rows: a callable is one row (signature text with defaults, flags,
// docstring) bound to an ordinary C++ body over core types, e.g.
//
//   Result<double> expectation(const StateCore& s, std::vector<kq::PauliTerm> obs);
//   method<&expectation>("expectation(observable)", "Expectation value ...")
//
// From the row the layer generates the CPython entry point: argument matching and the
// text signature come from the one signature text, each argument is converted to the
// body's parameter type (Extract<T>), the receiver is borrowed (const Core& = shared,
// Core& = exclusive, which must agree with kMutating), and the body's result is
// converted back (ToPython<T>); Result<T> errors become Python exceptions.
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bind/boundary.h"
#include "bind/call_spec.h"
#include "bind/extract.h"
#include "bind/object.h"
#include "bind/to_python.h"

namespace kq::bind {

/// Row flags. Instance methods without kMutating borrow their receiver shared.
enum RowFlag : unsigned {
  kShared = 0,
  kMutating = 1u << 0,  ///< takes the receiver exclusively (body takes Core&)
  kStatic = 1u << 1,    ///< no receiver (static methods)
};

/// A method or module function.
template <auto F>
struct MethodRow {
  std::string_view signature;  ///< "name(a, b=default)"
  const char* doc;
  unsigned flags;
};
template <auto F>
constexpr MethodRow<F> method(std::string_view signature, const char* doc, unsigned flags = kShared) {
  return {signature, doc, flags};
}

/// A constructor: signature "(a, b)"; the body returns the core value (or Result of it).
template <auto F>
struct ConstructorRow {
  std::string_view signature;
};
template <auto F>
constexpr ConstructorRow<F> ctor(std::string_view signature) {
  return {signature};
}

/// A read-only attribute; the body takes const Core&.
template <auto F>
struct GetterRow {
  const char* name;
  const char* doc;
};
template <auto F>
constexpr GetterRow<F> getter(const char* name, const char* doc = "") {
  return {name, doc};
}

template <class Row>
struct RowFn;
template <auto F>
struct RowFn<MethodRow<F>> {
  static constexpr auto value = F;
};
template <auto F>
struct RowFn<ConstructorRow<F>> {
  static constexpr auto value = F;
};
template <auto F>
struct RowFn<GetterRow<F>> {
  static constexpr auto value = F;
};

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_expected_v = false;
template <class T, class E>
inline constexpr bool is_expected_v<std::expected<T, E>> = true;

/// A body's result type without its Result<> wrapper.
template <class R>
struct PlainOf {
  using type = R;
};
template <class T, class E>
struct PlainOf<std::expected<T, E>> {
  using type = T;
};

template <class P>
inline constexpr bool is_core_ref_v =
    std::is_lvalue_reference_v<P> && std::is_const_v<std::remove_reference_t<P>> && BoundCore<P>;

/// One converted parameter, kept alive until the body returns.
template <class P, bool CoreRef = is_core_ref_v<P>>
struct Holder {
  using V = std::remove_cvref_t<P>;
  V value;

  static Result<Holder> load(PyObject* slot, const ParamSpec& param, const Ctx& ctx) {
    if constexpr (is_optional_v<V>) {
      if (!slot) return Holder{V{}};
      if (!param.required) {  // a given optional value converts as its inner type
        auto r = Extract<typename V::value_type>::from(slot, ctx);
        if (!r) return std::unexpected(std::move(r.error()));
        return Holder{V(std::move(*r))};
      }
    }
    auto r = Extract<V>::from(slot, ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    return Holder{std::move(*r)};
  }
  P pass() { return std::forward<P>(value); }
};

/// An argument that is an instance of one of the module's classes: type-checked and
/// borrowed shared for the call.
template <class P>
struct Holder<P, true> {
  using Core = std::remove_cvref_t<P>;
  using Cls = typename ClassOf<Core>::type;
  SharedBorrow<Core> borrow;

  static Result<Holder> load(PyObject* slot, const ParamSpec&, const Ctx&) {
    PyTypeObject* type = Cls::type();
    if (!type) return pending();
    if (!PyObject_TypeCheck(slot, type)) return cannot_convert(slot, Cls::name);
    auto b = SharedBorrow<Core>::take(slot);
    if (!b) return std::unexpected(std::move(b.error()));
    return Holder{std::move(*b)};
  }
  const Core& pass() { return borrow.get(); }
};

/// Calls a body with converted arguments. `Receiver`: the first body parameter is the
/// receiver's core value.
template <auto F, class CoreT, bool Receiver, bool Mutating>
struct Invoker {
  using Args = typename FnTraits<decltype(F)>::Args;
  using Ret = typename FnTraits<decltype(F)>::Ret;
  static constexpr std::size_t kOffset = Receiver ? 1 : 0;
  static constexpr std::size_t kParams = std::tuple_size_v<Args> - kOffset;
  template <std::size_t K>
  using Param = std::tuple_element_t<K + kOffset, Args>;

  /// Checks the row against the body, once: parameter count, optional parameters.
  static void validate(const CallSpec& spec) {
    KQ_CHECK(spec.params.size() == kParams, "binding {} names {} parameters but its body takes {}", spec.display,
             spec.params.size(), kParams);
    constexpr std::array<bool, kParams + 1> optional_ok = []<std::size_t... K>(std::index_sequence<K...>) {
      return std::array<bool, kParams + 1>{is_optional_v<std::remove_cvref_t<Param<K>>>..., true};
    }(std::make_index_sequence<kParams>{});
    for (std::size_t k = 0; k < kParams; ++k) {
      KQ_CHECK(spec.params[k].required || optional_ok[k],
               "optional parameter '{}' of {} needs a std::optional in its body", spec.params[k].name, spec.display);
    }
  }

  /// Borrows the receiver (if any), converts the arguments in order and runs the body;
  /// `sink` turns the body's plain result into the returned value.
  template <class Sink>
  static Result<PyObject*> run(PyObject* self, PyObject** slots, const CallSpec& spec, Sink&& sink) {
    const Ctx ctx{spec.family};
    if constexpr (Receiver) {
      using Recv = std::tuple_element_t<0, Args>;
      using Core = std::remove_cvref_t<Recv>;
      static_assert(std::is_same_v<Core, CoreT>, "the receiver parameter must be the class's core value");
      static_assert(std::is_lvalue_reference_v<Recv>, "the receiver is taken by reference");
      static_assert(Mutating == !std::is_const_v<std::remove_reference_t<Recv>>,
                    "kMutating rows take Core&, the others const Core&");
      auto b = Borrow<Core, Mutating>::take(self);
      if (!b) return std::unexpected(std::move(b.error()));
      return call(slots, spec, ctx, sink, b->get());
    } else {
      return call(slots, spec, ctx, sink);
    }
  }

 private:
  using plain_t = typename PlainOf<Ret>::type;

  template <std::size_t K, class Holders>
  static bool load(PyObject** slots, const CallSpec& spec, const Ctx& ctx, Holders& hs, Error& err) {
    auto h = Holder<Param<K>>::load(slots[K], spec.params[K], ctx);
    if (!h) {
      err = argument_error(spec.params[K].name, std::move(h.error()), spec.family);
      return false;
    }
    std::get<K>(hs).emplace(std::move(*h));
    return true;
  }

  // Arguments read in place (arrays) are looked at again after the last conversion, whose
  // callbacks may have changed them; the others are settled once converted.
  template <std::size_t K, class Holders>
  static bool settle(const CallSpec& spec, Holders& hs, Error& err) {
    auto& h = *std::get<K>(hs);
    if constexpr (requires { h.value.refresh(); }) {
      if (auto r = h.value.refresh(); !r) {
        err = argument_error(spec.params[K].name, std::move(r.error()), spec.family);
        return false;
      }
    }
    return true;
  }

  template <class Sink, class... Recv>
  static Result<PyObject*> call([[maybe_unused]] PyObject** slots, [[maybe_unused]] const CallSpec& spec,
                                [[maybe_unused]] const Ctx& ctx, Sink& sink, Recv&... recv) {
    return [&]<std::size_t... K>(std::index_sequence<K...>) -> Result<PyObject*> {
      [[maybe_unused]] std::tuple<std::optional<Holder<Param<K>>>...> hs;
      [[maybe_unused]] Error err;
      const bool ok = (load<K>(slots, spec, ctx, hs, err) && ...) && (settle<K>(spec, hs, err) && ...);
      if (!ok) return std::unexpected(std::move(err));
      if constexpr (std::is_void_v<Ret>) {
        F(recv..., std::get<K>(hs)->pass()...);
        return sink();
      } else if constexpr (is_expected_v<Ret>) {
        auto r = F(recv..., std::get<K>(hs)->pass()...);
        if (!r) return std::unexpected(std::move(r.error()));
        if constexpr (std::is_void_v<plain_t>) return sink();
        else return sink(std::move(*r));
      } else {
        return sink(F(recv..., std::get<K>(hs)->pass()...));
      }
    }(std::make_index_sequence<kParams>{});
  }
};

/// Converts a plain body result to Python (None for void).
struct ToPythonSink {
  PyObject* operator()() const { return Py_NewRef(Py_None); }
  template <class T>
  PyObject* operator()(T&& v) const {
    return to_python(std::forward<T>(v));
  }
};

/// Keeps a string for the life of the process (docstrings and names held by CPython).
const char* keep(std::string text);

}  // namespace kq::bind
