#pragma once
// An owned (strong) reference to a Python object, released on scope exit.
#include <utility>

#include "bind/python.h"

namespace kq::bind {

class Ref {
 public:
  Ref() noexcept = default;
  /// Takes over a new reference (which may be nullptr).
  explicit Ref(PyObject* owned) noexcept : p_(owned) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  /// Gives up ownership: the caller now holds the reference.
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

}  // namespace kq::bind
