#pragma once
// How a binding body fails, without any CPython type in sight: bodies return
// Result<T>, and the call boundary turns the error into the Python exception.
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "kq/ir/base/error.h"

namespace kq::compiler {
struct CompileError;
}
namespace kq::router {
struct RouterError;
}
namespace kq::qec {
struct CodeError;
}

namespace kq::bind {

/// Python exception a failed body ends with.
enum class ErrorKind : unsigned char {
  Pending,         ///< a Python exception is already set (raised by CPython itself)
  Type,            ///< TypeError(text)
  Value,           ///< ValueError(text)
  Overflow,        ///< OverflowError(text)
  Memory,          ///< MemoryError(text); MemoryError() when the text is empty
  Runtime,         ///< RuntimeError(text)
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

/// The Python exception of a core failure: the one place a kq::Error's kind picks it.
inline std::unexpected<Error> core_error(kq::Error e) {
  ErrorKind kind = ErrorKind::Runtime;
  switch (e.kind) {
    case kq::ErrorKind::Value: kind = ErrorKind::Value; break;
    case kq::ErrorKind::Type: kind = ErrorKind::Type; break;
    case kq::ErrorKind::Overflow: kind = ErrorKind::Overflow; break;
    case kq::ErrorKind::Memory: kind = ErrorKind::Memory; break;
    case kq::ErrorKind::Runtime: kind = ErrorKind::Runtime; break;
    case kq::ErrorKind::Method: kind = ErrorKind::Method; break;
    case kq::ErrorKind::Interrupted: return pending();  // the host's check left its exception set
  }
  return std::unexpected(Error{kind, std::move(e.message)});
}

/// The Python exceptions of the libraries above the core, beside the core's. A compile
/// failure as the core kind it names; a routing failure as RuntimeError with the router's
/// message; a code or decoder-map build refused for its domain stops the call (the
/// internal-error exception with the builder's message), one that would not fit memory is a
/// MemoryError. Interrupted ones leave the host's exception set.
std::unexpected<Error> compile_error(const kq::compiler::CompileError& e);
std::unexpected<Error> router_error(const kq::router::RouterError& e);
std::unexpected<Error> code_error(kq::qec::CodeError e);

/// The value of a core result, or its failure as the matching Python exception.
template <class T>
Result<T> from_core(std::expected<T, kq::Error>&& r) {
  if (!r) return core_error(std::move(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

/// Maps a core failure text to the named exception kind, as each method's contract says
/// (the ValueError, RuntimeError and MethodError mappings).
template <class T, class E>
Result<T> map_error(std::expected<T, E>&& r, ErrorKind kind) {
  if (r) return std::move(*r);
  return std::unexpected(Error{kind, std::string(std::move(r.error()))});
}

}  // namespace kq::bind
