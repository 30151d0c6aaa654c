#pragma once
// The amplitude list of a single-precision run: a std::vector (so the binding can hand it to
// NumPy without copying) whose allocator leaves new elements uninitialised, so that a new
// state is zero-filled in parallel.
#include <cstdint>
#include <vector>

#include "kq/ir/f32/complex_forms32.h"
#include "kq/ir/sv/state_vector.h"

namespace kq::f32lane {

/// 2^n single-precision amplitudes; amplitude i belongs to the basis state whose qubit q is
/// bit q of i. CAUTION: `resize` leaves new elements uninitialised.
using StateVector32 = std::vector<c32, sv::UninitAllocator<c32>>;

/// Returns `len` amplitudes, all 0, filled in 16 pieces on the pool when `parallel`.
inline StateVector32 zero_filled_state32(std::uint64_t len, bool parallel) {
  return sv::zero_filled<c32>(len, parallel);
}

}  // namespace kq::f32lane
