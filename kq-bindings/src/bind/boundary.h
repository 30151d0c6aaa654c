#pragma once
// The call boundary every Python-callable of the module runs inside: it turns a body's
// Result into a return value or a Python exception and core failures into the
// internal-error exception, so no C++ exception ever crosses into CPython.
#include <new>
#include <string>
#include <type_traits>

#include "bind/error.h"
#include "bind/python.h"
#include "kq/ir/base/failure.h"

namespace kq::bind {

/// The internal-error exception class (a direct subclass of BaseException), created on
/// first use; nullptr with a Python error set when it cannot be made.
PyObject* internal_error_type();

/// Sets the Python exception for `error`. A pending exception that is an internal error
/// raised by an earlier call into Python is reported on stderr and continues as one.
void raise_error(const Error& error);

/// Sets the internal-error exception carrying `text`.
void raise_internal(const std::string& text);

/// Ends the process: a failure escaped while a failure was being reported.
[[noreturn]] void abort_at_boundary() noexcept;

/// Sets MemoryError for an allocation that failed inside a body: "out of memory building "
/// and what the thread's innermost BuildingNote names (a live one, else the one the failure
/// unwound), else the result of `call` (a display name such as "State.sample()", nullptr
/// when unknown).
void raise_out_of_memory(const char* call) noexcept;

/// Calls made back into Python from inside a body (conversions, lookups): when the
/// Python error that comes back is an internal error, it continues as an internal
/// failure of this call (throws kq::InternalFailure); otherwise returns.
void continue_internal_failure_if_any();

/// Thrown where a failure cannot travel back as a Result (a helper deep inside a body):
/// the Python exception already set ends the call unchanged.
struct PythonErrorSet {};

/// Counts, per thread, the calls currently inside the boundary (the interpreter lock is
/// held for their whole duration).
class LockScope {
 public:
  LockScope() noexcept;
  ~LockScope();
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;
  /// Depth on the calling thread; 0 outside every call.
  static int depth() noexcept;
};

/// Runs `body` (returning Result<R>) inside the boundary. R is PyObject* (NULL on error),
/// Py_ssize_t or int (-1 on error). `call` (noexcept in effect: nullptr rather than
/// a throw) names the callable in out-of-memory messages.
template <class R, class Body>
R guarded(Body&& body, const char* (*call)() = nullptr) noexcept {
  constexpr R kFailed = [] {
    if constexpr (std::is_pointer_v<R>) return R{nullptr};
    else return R{-1};
  }();
  LockScope scope;
  try {
    Result<R> r = body();
    if (r) return *r;
    raise_error(r.error());
    return kFailed;
  } catch (const kq::InternalFailure& f) {
    try {
      raise_internal(f.message());
    } catch (...) {
      abort_at_boundary();
    }
  } catch (const PythonErrorSet&) {
    try {
      raise_error(Error{});
    } catch (...) {
      abort_at_boundary();
    }
  } catch (const std::bad_alloc&) {
    raise_out_of_memory(call ? call() : nullptr);
  } catch (...) {
    try {
      raise_internal("uncaught panic at ffi boundary");
    } catch (...) {
      abort_at_boundary();
    }
  }
  return kFailed;
}

}  // namespace kq::bind
