#pragma once
// A padded periodic table of complex phases for diagonals whose deciding bits are low.
#include <complex>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "kq/ir/kernels/complex_forms.h"

namespace kq {

/// Entries after one period: one register of the AVX2 table multiply less one, but at
/// least two (two in double precision, three in single).
template <simd::Amplitude Amp>
inline constexpr std::size_t kPhaseTableCopies = std::is_same_v<Amp, std::complex<float>> ? 3 : 2;

/// Phases of period P = 2^m (m >= 1) followed by copies of entries 0, 1 (and 2 mod P in
/// single precision), so P + kPhaseTableCopies entries in all. The amplitude with global
/// basis index g takes entry g & (P - 1). The copies let a reader fetch a register of
/// consecutive entries from any k < P with one load: e.g. in double precision with P = 4 a
/// pair starting at index 7 reads entries 3 and 4, entry 4 being entry 0 again; in single
/// precision with P = 2 the table is d0 d1 d0 d1 d0. An empty table stands for "no
/// diagonal" where a caller allows it.
template <simd::Amplitude Amp>
struct BasicPhaseTable {
  static constexpr std::size_t kCopies = kPhaseTableCopies<Amp>;

  std::vector<Amp> entries;

  /// Builds a table from one period of phases, appending the copies. The period's length
  /// must be a power of two of at least 2.
  static BasicPhaseTable from_period(std::vector<Amp> period);

  bool empty() const { return entries.empty(); }
  /// Number of entries, P + kCopies.
  std::size_t size() const { return entries.size(); }
  /// The period P; the table must not be empty.
  std::size_t period() const { return entries.size() - kCopies; }
  /// The index mask P - 1; the table must not be empty.
  std::size_t mask() const { return period() - 1; }
  const Amp* data() const { return entries.data(); }
};

/// The double-precision table (P + 2 entries: mask() is size() - 3).
using PhaseTable = BasicPhaseTable<std::complex<double>>;

/// Writes the copies after `period` entries held in `table` (which has room for them).
template <simd::Amplitude Amp>
void append_copies(Amp* table, std::size_t period) {
  for (std::size_t c = 0; c < kPhaseTableCopies<Amp>; ++c) table[period + c] = table[c % period];
}

}  // namespace kq
