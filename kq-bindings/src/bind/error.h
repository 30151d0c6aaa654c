#pragma once
// How a binding body fails, without any CPython type in sight: bodies return
// Result<T>, and the call boundary turns the error into the Python exception.
#include <expected>
#include <string>
#include <utility>

namespace kq::bind {

/// Python exception a failed body ends with.
enum class ErrorKind : unsigned char {
  Pending,         ///< a Python exception is already set (raised by CPython itself)
  Type,            ///< TypeError(text)
  Value,           ///< ValueError(text)
  Overflow,        ///< OverflowError(text)
  Runtime,         ///< RuntimeError(text)
  NotImplemented,  ///< NotImplementedError(text)
  Method,          ///< the host's MethodError(text), RuntimeError when the host lacks it
};

/// One failure of a body: its exception kind and message.
struct Error {
  ErrorKind kind = ErrorKind::Pending;
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

/// The Python error indicator is already set.
inline std::unexpected<Error> pending() { return std::unexpected(Error{ErrorKind::Pending, {}}); }
inline std::unexpected<Error> type_error(std::string text) {
  return std::unexpected(Error{ErrorKind::Type, std::move(text)});
}
inline std::unexpected<Error> value_error(std::string text) {
  return std::unexpected(Error{ErrorKind::Value, std::move(text)});
}
inline std::unexpected<Error> overflow_error(std::string text) {
  return std::unexpected(Error{ErrorKind::Overflow, std::move(text)});
}
inline std::unexpected<Error> runtime_error(std::string text) {
  return std::unexpected(Error{ErrorKind::Runtime, std::move(text)});
}
inline std::unexpected<Error> method_error(std::string text) {
  return std::unexpected(Error{ErrorKind::Method, std::move(text)});
}
inline std::unexpected<Error> not_implemented(std::string text) {
  return std::unexpected(Error{ErrorKind::NotImplemented, std::move(text)});
}

/// Maps a core failure text to the named exception kind, as each method's contract says
/// (the ValueError, RuntimeError and MethodError mappings).
template <class T, class E>
Result<T> map_error(std::expected<T, E>&& r, ErrorKind kind) {
  if (r) return std::move(*r);
  return std::unexpected(Error{kind, std::string(std::move(r.error()))});
}
template <class T, class E>
Result<T> or_value_error(std::expected<T, E>&& r) { return map_error(std::move(r), ErrorKind::Value); }
template <class T, class E>
Result<T> or_runtime_error(std::expected<T, E>&& r) { return map_error(std::move(r), ErrorKind::Runtime); }
template <class T, class E>
Result<T> or_method_error(std::expected<T, E>&& r) { return map_error(std::move(r), ErrorKind::Method); }

}  // namespace kq::bind
