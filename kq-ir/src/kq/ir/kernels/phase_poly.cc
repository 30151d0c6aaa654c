/*
 * Evaluates phase polynomials and dispatches the two Gray-code walks. exact_phase sums phi term by
 * term, and phase_change gives the angle of one bit flip. The portable direct walk checks the
 * chunk, builds a memo for its flipped bits and passes each step to direct_delta; the tabulated
 * walk reads table entries. The public entry points pick the AVX2 form when SIMD is enabled.
 */
#include "kq/ir/kernels/phase_poly.h"

#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/phase_change_memo.h"
#include "kq/ir/kernels/phase_poly_walk.h"

namespace kq {
namespace {

// Bits past 63 read as 0, so coefficients of higher bits never enter a sum.
bool bit(std::uint64_t g, std::uint64_t i) { return i < 64 && ((g >> i) & 1) != 0; }

}  // namespace

double exact_phase(const PhasePolynomial& poly, std::uint64_t g) {
  const std::uint64_t n = poly.n_qubits;
  double phi = poly.global_phase;
  for (std::uint64_t i = 0; i < n && i < 64; ++i) {
    if (!bit(g, i)) continue;
    // The 2^32 bound on n keeps (i + 1) * n from overflowing before it is compared with the
    // payload size.
    KQ_CHECK(i < poly.linear.size() && n < (std::uint64_t{1} << 32) && (i + 1) * n <= poly.quadratic.size(),
             "phase polynomial row {} outside a payload of {} linear and {} quadratic entries", i,
             poly.linear.size(), poly.quadratic.size());
    phi += poly.linear[i];
    const double* row = poly.quadratic.data() + i * n;
    // Only j > i, so each coupled pair is added once, from its lower bit's row; this fixed order
    // fixes the rounding.
    for (std::uint64_t j = i + 1; j < n && j < 64; ++j) {
      if (bit(g, j)) phi += row[j];
    }
  }
  return phi;
}

double phase_change(const PhasePolynomial& poly, std::uint64_t m, std::uint64_t v) {
  const std::uint64_t n = poly.n_qubits;
  const double* row = poly.quadratic.data() + m * n;
  double theta = poly.linear[m];
  for (std::uint64_t j = 0; j < n; ++j) {
    if (j == m) continue;
    // Multiplied, not skipped: a zero bit still turns an infinite coefficient into NaN.
    const double x = bit(v, j) ? 1.0 : 0.0;
    theta += x * row[j];
  }
  // Example: linear[m] = 0.2 and one set partner with 0.5 give theta = 0.7, returned as 0.7 when
  // bit m of v is set and -0.7 otherwise.
  return bit(v, m) ? theta : -theta;
}

template <simd::Amplitude Amp>
void apply_phase_polynomial_portable(const PhasePolynomial& poly, Amp* amps, std::size_t count, std::uint64_t base) {
  using R = typename Amp::value_type;
  // check_chunk's result becomes the memo's flipped-bit count, so the memo reads only rows the
  // check has covered.
  const PhaseChangeMemo<R> memo(poly, phase_walk::check_chunk(poly, count, base), count);
  phase_walk::walk(poly, amps, count, base, [&](unsigned m, std::uint64_t v, R& sd, R& cd) {
    phase_walk::direct_delta(poly, memo, m, v, sd, cd);
  });
}

void apply_phase_polynomial_tabulated_portable(const PhasePolynomial& poly, const PhaseBitTables& tables,
                                               std::complex<double>* amps, std::size_t count, std::uint64_t base) {
  // The tables are checked against the chunk's flipped bits before the walk indexes them.
  phase_walk::check_tables(tables, phase_walk::check_chunk(poly, count, base));
  phase_walk::walk(poly, amps, count, base, [&](unsigned m, std::uint64_t v, double& sd, double& cd) {
    phase_walk::table_delta(tables, m, v, sd, cd);
  });
}

template <simd::Amplitude Amp>
void apply_phase_polynomial(const PhasePolynomial& poly, Amp* amps, std::size_t count, std::uint64_t base) {
  if (simd_enabled()) {
    simd::apply_phase_polynomial_avx2(poly, amps, count, base);
  } else {
    apply_phase_polynomial_portable(poly, amps, count, base);
  }
}

#define KQ_PHASE_WALK(Amp)                                                                                       \
  template void apply_phase_polynomial_portable(const PhasePolynomial&, Amp*, std::size_t, std::uint64_t);       \
  template void apply_phase_polynomial(const PhasePolynomial&, Amp*, std::size_t, std::uint64_t);
KQ_PHASE_WALK(std::complex<double>)
KQ_PHASE_WALK(std::complex<float>)
#undef KQ_PHASE_WALK

void apply_phase_polynomial_tabulated(const PhasePolynomial& poly, const PhaseBitTables& tables,
                                      std::complex<double>* amps, std::size_t count, std::uint64_t base) {
  if (simd_enabled()) {
    simd::apply_phase_polynomial_tabulated_avx2(poly, tables, amps, count, base);
  } else {
    apply_phase_polynomial_tabulated_portable(poly, tables, amps, count, base);
  }
}

}  // namespace kq
