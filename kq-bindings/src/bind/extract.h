#pragma once
// Argument conversion: Extract<T>::from(object, ctx) turns one Python argument into the
// core type T or fails with the exact TypeError / OverflowError / ValueError that the
// module's conventions give. Conversions of NumPy arrays live in numpy.h.
#include <algorithm>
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

#include "bind/call_spec.h"
#include "bind/error.h"
#include "bind/python.h"
#include "bind/ref.h"
#include "kq/ir/base/pauli_term.h"

namespace kq::bind {

/// What a conversion needs to know about the callable it serves.
struct Ctx {
  Family family = Family::Circuit;
};

/// Any Python object, taken as it is (borrowed for the call).
struct Any {
  PyObject* obj = nullptr;
};

/// TypeError "'{type}' object cannot be converted to '{kind}'".
std::unexpected<Error> cannot_convert(PyObject* o, std::string_view kind);

/// Short type name of `o` ("int", "ndarray").
std::string type_name(PyObject* o);

Result<std::uint64_t> extract_u64(PyObject* o);
Result<std::int64_t> extract_i64(PyObject* o);
/// A byte (a Pauli code): 0 to 255, with the 32-bit C long boundary before that.
Result<std::uint8_t> extract_byte(PyObject* o);
Result<double> extract_f64(PyObject* o);
Result<bool> extract_bool(PyObject* o);
Result<std::string> extract_text(PyObject* o);

/// Items of a list argument: any sequence except a str, read with the iteration protocol.
class SequenceReader {
 public:
  static Result<SequenceReader> open(PyObject* o);
  /// Reported length, only for reserving (0 when the length query fails).
  std::size_t size_hint() const noexcept { return hint_; }
  /// Next item (a new reference), an empty Ref at the end, or the iteration's error.
  Result<Ref> next();

 private:
  SequenceReader(Ref source, bool indexed, std::size_t hint) noexcept
      : source_(std::move(source)), indexed_(indexed), hint_(hint) {}
  // An exact list or tuple is read by index (the size is looked at again before every
  // item, as the list iterator does); anything else through its iterator.
  Ref source_;
  bool indexed_ = false;
  Py_ssize_t position_ = 0;
  std::size_t hint_ = 0;
};

/// Checks that `o` is a tuple of exactly `k` items. A wrong length is a ValueError for
/// the circuit family and a TypeError for the toolchain family.
Result<void> check_tuple(PyObject* o, std::size_t k, const Ctx& ctx);

/// Replaces a TypeError from converting parameter `name` by TypeError
/// "argument '{name}': {text}"; other errors pass unchanged. Returns a pending error.
Error argument_error(std::string_view name, Error e, Family family);

template <class T, class Enable = void>
struct Extract;

template <>
struct Extract<std::uint64_t> {
  static Result<std::uint64_t> from(PyObject* o, const Ctx&) { return extract_u64(o); }
};
template <>
struct Extract<std::int64_t> {
  static Result<std::int64_t> from(PyObject* o, const Ctx&) { return extract_i64(o); }
};
template <>
struct Extract<std::uint32_t> {
  static Result<std::uint32_t> from(PyObject* o, const Ctx&) {
    auto v = extract_u64(o);
    if (!v) return std::unexpected(v.error());
    if (*v > 0xffffffffu) return overflow_error("out of range integral type conversion attempted");
    return static_cast<std::uint32_t>(*v);
  }
};
template <>
struct Extract<std::uint8_t> {
  static Result<std::uint8_t> from(PyObject* o, const Ctx&) { return extract_byte(o); }
};
template <>
struct Extract<double> {
  static Result<double> from(PyObject* o, const Ctx&) { return extract_f64(o); }
};
template <>
struct Extract<bool> {
  static Result<bool> from(PyObject* o, const Ctx&) { return extract_bool(o); }
};
template <>
struct Extract<std::string> {
  static Result<std::string> from(PyObject* o, const Ctx&) { return extract_text(o); }
};
template <>
struct Extract<Any> {
  static Result<Any> from(PyObject* o, const Ctx&) { return Any{o}; }
};

template <class T>
struct Extract<std::optional<T>> {
  static Result<std::optional<T>> from(PyObject* o, const Ctx& ctx) {
    if (o == Py_None) return std::optional<T>{};
    auto v = Extract<T>::from(o, ctx);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

template <class T>
struct Extract<std::vector<T>> {
  static Result<std::vector<T>> from(PyObject* o, const Ctx& ctx) {
    auto seq = SequenceReader::open(o);
    if (!seq) return std::unexpected(std::move(seq.error()));
    std::vector<T> out;
    // The length a sequence reports is a hint, not a promise: reserve a bounded amount and
    // let a longer sequence grow the vector as it is read.
    out.reserve(std::min<std::size_t>(seq->size_hint(), 1u << 16));
    for (;;) {
      auto item = seq->next();
      if (!item) return std::unexpected(std::move(item.error()));
      if (!*item) return out;
      auto v = Extract<T>::from(item->get(), ctx);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
  }
};

template <class... Ts>
struct Extract<std::tuple<Ts...>> {
  static Result<std::tuple<Ts...>> from(PyObject* o, const Ctx& ctx) {
    if (auto ok = check_tuple(o, sizeof...(Ts), ctx); !ok) return std::unexpected(std::move(ok.error()));
    return items(o, ctx, std::index_sequence_for<Ts...>{});
  }

 private:
  template <std::size_t... K>
  static Result<std::tuple<Ts...>> items(PyObject* o, const Ctx& ctx, std::index_sequence<K...>) {
    std::tuple<std::optional<Ts>...> parts;
    Error err;
    const bool ok = (one<K>(o, ctx, parts, err) && ...);
    if (!ok) return std::unexpected(std::move(err));
    return std::tuple<Ts...>(std::move(*std::get<K>(parts))...);
  }
  template <std::size_t K>
  static bool one(PyObject* o, const Ctx& ctx, std::tuple<std::optional<Ts>...>& parts, Error& err) {
    using T = std::tuple_element_t<K, std::tuple<Ts...>>;
    auto v = Extract<T>::from(PyTuple_GET_ITEM(o, static_cast<Py_ssize_t>(K)), ctx);
    if (!v) {
      err = std::move(v.error());
      return false;
    }
    std::get<K>(parts).emplace(std::move(*v));
    return true;
  }
};

template <class A, class B>
struct Extract<std::pair<A, B>> {
  static Result<std::pair<A, B>> from(PyObject* o, const Ctx& ctx) {
    auto t = Extract<std::tuple<A, B>>::from(o, ctx);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::pair<A, B>(std::move(std::get<0>(*t)), std::move(std::get<1>(*t)));
  }
};

template <class Map>
struct ExtractDict {
  static Result<Map> from(PyObject* o, const Ctx& ctx) {
    if (!PyDict_Check(o)) return cannot_convert(o, "dict");
    Map out;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(o, &pos, &key, &value)) {
      Ref k(Py_NewRef(key)), v(Py_NewRef(value));  // callbacks below may change the dict
      auto ck = Extract<typename Map::key_type>::from(k.get(), ctx);
      if (!ck) return std::unexpected(std::move(ck.error()));
      auto cv = Extract<typename Map::mapped_type>::from(v.get(), ctx);
      if (!cv) return std::unexpected(std::move(cv.error()));
      out.insert_or_assign(std::move(*ck), std::move(*cv));
    }
    return out;
  }
};
template <class K, class V>
struct Extract<std::map<K, V>> : ExtractDict<std::map<K, V>> {};
template <class K, class V>
struct Extract<std::unordered_map<K, V>> : ExtractDict<std::unordered_map<K, V>> {};

/// The observable argument: (codes, coef_re, coef_im) tuples.
template <>
struct Extract<kq::PauliTerm> {
  static Result<kq::PauliTerm> from(PyObject* o, const Ctx& ctx) {
    auto t = Extract<std::tuple<std::vector<std::uint8_t>, double, double>>::from(o, ctx);
    if (!t) return std::unexpected(std::move(t.error()));
    return kq::PauliTerm{std::move(std::get<0>(*t)), std::get<1>(*t), std::get<2>(*t)};
  }
};

}  // namespace kq::bind
