#pragma once
// The lane's padded periodic phase table: one period of P = 2^m single-precision phases
// (m >= 1) followed by copies of entries 0, 1 and 2 mod P, so P + 3 entries. The amplitude
// with global index g takes entry g & (P - 1). The three copies let the AVX2 multiply read
// four consecutive entries from any start below P: with P = 2 the table is d0 d1 d0 d1 d0.
#include <cstddef>
#include <vector>

#include "kq/ir/f32/complex_forms32.h"

namespace kq::f32lane {

/// Extra entries after one period.
inline constexpr std::size_t kPhaseTable32Copies = 3;

struct PhaseTable32 {
  std::vector<c32> entries;

  /// Builds a table from one period (a power of two >= 2 of entries), appending the copies.
  static PhaseTable32 from_period(std::vector<c32> period);

  bool empty() const { return entries.empty(); }
  /// Number of entries, P + 3.
  std::size_t size() const { return entries.size(); }
  /// The period P; the table must not be empty.
  std::size_t period() const { return entries.size() - kPhaseTable32Copies; }
  const c32* data() const { return entries.data(); }
};

/// Appends the three copies to `period` entries held in `table` (which has room for them).
inline void append_copies(c32* table, std::size_t period) {
  table[period] = table[0];
  table[period + 1] = table[1];
  table[period + 2] = table[2 % period];
}

}  // namespace kq::f32lane
