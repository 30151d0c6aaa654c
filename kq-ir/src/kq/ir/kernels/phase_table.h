#pragma once
// A padded periodic table of complex phases for diagonals whose deciding bits are low.
#include <complex>
#include <cstddef>
#include <vector>

namespace kq {

/// Phases of period P = 2^m (m >= 1) followed by copies of entries 0 and 1, so P + 2
/// entries in all. The amplitude with global basis index g takes entry g & (P - 1), which
/// is g & (size() - 3). The copies let a reader fetch entries k and k + 1 with one load for
/// every k < P: e.g. with P = 4 a pair starting at index 7 reads entries 3 and 4, entry 4
/// being entry 0 again. An empty table stands for "no diagonal" where a caller allows it.
struct PhaseTable {
  std::vector<std::complex<double>> entries;

  /// Builds a table from one period of phases, appending the two copies. The period's
  /// length must be a power of two of at least 2.
  static PhaseTable from_period(std::vector<std::complex<double>> period);

  bool empty() const { return entries.empty(); }
  /// Number of entries, P + 2.
  std::size_t size() const { return entries.size(); }
  /// The period P (size() - 2); the table must not be empty.
  std::size_t period() const { return entries.size() - 2; }
  /// The index mask P - 1 (size() - 3); the table must not be empty.
  std::size_t mask() const { return entries.size() - 3; }
  const std::complex<double>* data() const { return entries.data(); }
};

}  // namespace kq
