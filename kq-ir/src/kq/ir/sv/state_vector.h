#pragma once
// The amplitude buffer of a statevector run. It is a std::vector so that the binding can
// move it into a NumPy array without copying; its allocator leaves new elements
// uninitialised, and maps large buffers directly (zeroed on arrival, on huge pages), so a
// fresh state costs no fill pass and few page faults.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "kq/ir/base/direct_memory.h"
#include "kq/ir/base/pool.h"

namespace kq::sv {

/// Allocator that skips value-initialisation on resize; every other construction forwards.
/// Buffers of at least mem::kDirectBytes come from mem::direct_alloc.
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

  T* allocate(std::size_t count) {
    if (count >= mem::kDirectBytes / sizeof(T)) {
      if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
      return static_cast<T*>(mem::direct_alloc(count * sizeof(T)));
    }
    return std::allocator<T>::allocate(count);
  }
  void deallocate(T* p, std::size_t count) noexcept {
    if (count >= mem::kDirectBytes / sizeof(T)) {
      mem::direct_free(p, count * sizeof(T));
      return;
    }
    std::allocator<T>::deallocate(p, count);
  }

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

/// Returns `len` amplitudes of any type, all 0: a directly mapped buffer arrives zeroed;
/// a smaller one is filled, in 16 pieces on the pool when `parallel`.
template <typename Amp>
std::vector<Amp, UninitAllocator<Amp>> zero_filled(std::uint64_t len, bool parallel) {
  std::vector<Amp, UninitAllocator<Amp>> v;
  v.resize(len);
  if (len >= mem::kDirectBytes / sizeof(Amp)) return v;
  constexpr std::uint64_t kPieces = 16;
  pool::for_each_range(
      len, (len + kPieces - 1) / kPieces,
      [&](std::uint64_t b, std::uint64_t e) { std::fill(v.data() + b, v.data() + e, Amp{}); }, parallel);
  return v;
}

/// Returns `len` double-precision amplitudes, all 0 (see `zero_filled`).
StateVector zero_filled_state(std::uint64_t len, bool parallel);

using c32 = std::complex<float>;

/// A dense state of 2^n single-precision amplitudes, ordered as StateVector: a std::vector
/// (so the binding can hand it to NumPy without copying) that leaves new elements
/// uninitialised, so that a new state is zero-filled in parallel.
/// CAUTION: `resize` leaves new elements uninitialised; use `zero_filled_state32`.
using StateVector32 = std::vector<c32, UninitAllocator<c32>>;

/// Returns `len` single-precision amplitudes, all 0 (see `zero_filled`).
inline StateVector32 zero_filled_state32(std::uint64_t len, bool parallel) { return zero_filled<c32>(len, parallel); }

/// A double-precision value narrowed to a single-precision amplitude, each part rounded to
/// nearest.
inline c32 narrow(std::complex<double> z) { return {static_cast<float>(z.real()), static_cast<float>(z.imag())}; }

}  // namespace kq::sv
