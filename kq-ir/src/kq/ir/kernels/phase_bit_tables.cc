/*
 * Builds the per-bit sine and cosine tables of one phase polynomial. For each bit it collects the
 * bits its quadratic row couples to, returning nullopt past four. For every pattern of those bits
 * it sums the phase change in ascending partner order and stores the sine and cosine twice: the
 * negated sine in the first 2^t slots and the plain sine in the next 2^t.
 */
#include "kq/ir/kernels/phase_bit_tables.h"

#include <cmath>

#include "kq/ir/base/failure.h"

namespace kq {

std::optional<PhaseBitTables> build_phase_bit_tables(const PhasePolynomial& poly) {
  const std::uint64_t n = poly.n_qubits;
  // The 2^32 bound keeps n * n from overflowing 64 bits, so the size comparison holds.
  KQ_CHECK(n < (std::uint64_t{1} << 32) && n <= poly.linear.size() && n * n <= poly.quadratic.size(),
           "phase polynomial on {} bits with {} linear and {} quadratic entries", n, poly.linear.size(),
           poly.quadratic.size());
  PhaseBitTables t;
  t.coupled_count.assign(n, 0);
  t.coupled_bits.assign(4 * n, 0);
  t.delta_sin.assign(kPhaseEntriesPerBit * n, 0.0);
  t.delta_cos.assign(kPhaseEntriesPerBit * n, 0.0);
  for (std::uint64_t m = 0; m < n; ++m) {
    const double* row = poly.quadratic.data() + m * n;
    std::uint64_t count = 0;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (j == m || row[j] == 0.0) continue;  // NaN != 0.0: it couples
      if (count == kMaxCoupledBits) return std::nullopt;
      t.coupled_bits[4 * m + count++] = j;
    }
    t.coupled_count[m] = count;
    // Example: t = 2 gives patterns 0..3, so entries 32m+0..3 and 32m+4..7 are filled and the rest
    // stay 0.
    const std::uint64_t patterns = std::uint64_t{1} << count;
    for (std::uint64_t v = 0; v < patterns; ++v) {
      double theta = poly.linear[m];
      for (std::uint64_t k = 0; k < count; ++k) {
        const double x = ((v >> k) & 1) != 0 ? 1.0 : 0.0;
        theta += x * row[t.coupled_bits[4 * m + k]];
      }
      const double sn = std::sin(theta), cs = std::cos(theta);
      t.delta_sin[kPhaseEntriesPerBit * m + v] = -sn;
      t.delta_cos[kPhaseEntriesPerBit * m + v] = cs;
      t.delta_sin[kPhaseEntriesPerBit * m + patterns + v] = sn;
      t.delta_cos[kPhaseEntriesPerBit * m + patterns + v] = cs;
    }
  }
  return t;
}

}  // namespace kq
