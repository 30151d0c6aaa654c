/*
 * Builds the per-chunk memo of phase changes. For each flipped bit it lists up to ten nonzero
 * partners below bit 64. When the bit's 2^(k+1) entries are no more than count >> (m+1), it
 * appends (sin, cos) pairs of phase_change, narrowed to R, for every pattern.
 */
#include "kq/ir/kernels/phase_change_memo.h"

#include <cmath>

namespace kq {

template <typename R>
PhaseChangeMemo<R>::PhaseChangeMemo(const PhasePolynomial& poly, unsigned bits, std::size_t count)
    : slots_(bits), positions_(std::size_t{bits} * kMaxPartners, 0) {
  const std::uint64_t n = poly.n_qubits;
  for (unsigned m = 0; m < bits && m < 64; ++m) {
    const double* row = poly.quadratic.data() + std::uint64_t{m} * n;
    std::uint8_t* at = positions_.data() + std::size_t{m} * kMaxPartners;
    unsigned k = 0;
    bool small = true;
    for (std::uint64_t j = 0; j < n && small; ++j) {
      if (j == m || row[j] == 0.0) continue;  // NaN is a partner, +-0.0 is not
      // A bit past 63 reads as 0 in the walk; keep such rows on the direct path.
      if (k == kMaxPartners || j >= 64) {
        small = false;
      } else {
        at[k++] = static_cast<std::uint8_t>(j);
      }
    }
    // Example: bit 1 with one partner needs 4 entries; count 16 gives 16 >> 2 = 4, so it is
    // memoised, while count 8 gives 2 and it is not.
    const std::size_t size = std::size_t{2} << k;
    if (!small || size > (count >> (m + 1))) continue;
    slots_[m] = {static_cast<int>(k), entries_.size() / 2};
    entries_.resize(entries_.size() + 2 * size);
    R* e = entries_.data() + 2 * slots_[m].offset;
    for (std::size_t pattern = 0; pattern < size; ++pattern) {
      // Bits of v outside m and the partners stay 0; they meet only zero coefficients, whose term
      // is the same for either bit value.
      std::uint64_t v = std::uint64_t{pattern >> k} << m;
      for (unsigned p = 0; p < k; ++p) v |= std::uint64_t{(pattern >> p) & 1} << at[p];
      const R delta = static_cast<R>(phase_change(poly, m, v));
      e[2 * pattern] = std::sin(delta);
      e[2 * pattern + 1] = std::cos(delta);
    }
  }
}

template <typename R>
std::size_t PhaseChangeMemo<R>::memoised_bits() const {
  std::size_t total = 0;
  for (const Slot& s : slots_) total += s.partners >= 0 ? 1 : 0;
  return total;
}

template class PhaseChangeMemo<double>;
template class PhaseChangeMemo<float>;

}  // namespace kq
