#pragma once
// The one internal-failure type of the core. A violated precondition "stops the call":
// the core throws InternalFailure with its message and the binding layer turns it into
// the module's internal-error exception. Nothing else in the core throws.
#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace kq {

class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

/// Stops the call with `message`.
[[noreturn]] inline void stop(std::string message) { throw InternalFailure(std::move(message)); }

/// Stops the call with a formatted message.
template <typename... Args>
[[noreturn]] void stopf(fmt::format_string<Args...> f, Args&&... args) {
  throw InternalFailure(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace kq

/// Stops the call with the formatted message unless `cond` holds.
#define KQ_CHECK(cond, ...)              \
  do {                                   \
    if (!(cond)) ::kq::stopf(__VA_ARGS__); \
  } while (0)
