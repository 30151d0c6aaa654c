#pragma once
// The amplitude buffer of a statevector run. It is a std::vector so that the binding can
// move it into a NumPy array without copying; its allocator leaves new elements
// uninitialised so that a fresh state can be zero-filled in parallel (first touch puts the
// pages near the threads that will work on them).
#include <algorithm>
#include <complex>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "kq/ir/base/pool.h"

namespace kq::sv {

/// Allocator that skips value-initialisation on resize; every other construction forwards.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() noexcept = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T, typename U>
bool operator==(const UninitAllocator<T>&, const UninitAllocator<U>&) noexcept {
  return true;
}

using cd = std::complex<double>;

/// A dense state of 2^n double-precision amplitudes; amplitude i belongs to the basis state
/// whose qubit q is bit q of i.
/// CAUTION: `resize` leaves new elements uninitialised; use `zero_filled_state`.
using StateVector = std::vector<cd, UninitAllocator<cd>>;

/// Returns `len` amplitudes of any type, all 0, filled in 16 pieces on the pool when
/// `parallel`.
template <typename Amp>
std::vector<Amp, UninitAllocator<Amp>> zero_filled(std::uint64_t len, bool parallel) {
  std::vector<Amp, UninitAllocator<Amp>> v;
  v.resize(len);
  constexpr std::uint64_t kPieces = 16;
  const std::uint64_t piece = (len + kPieces - 1) / kPieces;
  pool::parallel_for(
      0, kPieces,
      [&](std::uint64_t c) {
        const std::uint64_t b = std::min(len, c * piece);
        const std::uint64_t e = std::min(len, b + piece);
        std::fill(v.data() + b, v.data() + e, Amp{});
      },
      parallel);
  return v;
}

/// Returns `len` double-precision amplitudes, all 0 (see `zero_filled`).
StateVector zero_filled_state(std::uint64_t len, bool parallel);

}  // namespace kq::sv
