#pragma once
// The one error type of the core: what a fallible operation returns, in a
// std::expected<T, Error>, when the caller asked for something it cannot have. A violated
// precondition is not an Error; it stops the call (failure.h).
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace kq {

/// What kind of failure an operation reports; the binding layer raises one Python
/// exception per kind (ValueError, TypeError, OverflowError, MemoryError, RuntimeError,
/// the host's MethodError).
/// Interrupted: the host asked the call to stop (interrupt.h) and holds the reason itself.
enum class ErrorKind : std::uint8_t { Value, Type, Overflow, Memory, Runtime, Method, Interrupted };

/// A failure: its kind and the message shown to the user (it names the offending value).
struct Error {
  ErrorKind kind = ErrorKind::Value;
  std::string message;
};

/// The failed result of an operation: `return fail(ErrorKind::Value, "...");`.
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

/// The same with a formatted message.
template <typename... Args>
std::unexpected<Error> failf(ErrorKind kind, fmt::format_string<Args...> f, Args&&... args) {
  return fail(kind, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace kq
