// AVX2+FMA builds of the phase-polynomial walks. The walk is one dependent chain per chunk,
// so there is nothing to spread over vector lanes; what the target buys is the fma of the
// compensated update as a single instruction instead of a library call. fma is correctly
// rounded either way, so the results equal the portable ones bit for bit.
#include "kq/ir/kernels/phase_poly.h"
#include "kq/ir/kernels/phase_change_memo.h"
#include "kq/ir/kernels/phase_poly_walk.h"

namespace kq::simd {

__attribute__((target("avx2,fma"))) void apply_phase_polynomial_avx2(const PhasePolynomial& poly,
                                                                     std::complex<double>* amps, std::size_t count,
                                                                     std::uint64_t base) {
  const PhaseChangeMemo<double> memo(poly, phase_walk::check_chunk(poly, count, base), count);
  phase_walk::walk(poly, amps, count, base,
                   [&](unsigned m, std::uint64_t v, double& sd, double& cd) __attribute__((always_inline)) {
                     if (memo.lookup(m, v, sd, cd)) return;
                     const double delta = phase_change(poly, m, v);
                     sd = std::sin(delta);
                     cd = std::cos(delta);
                   });
}

__attribute__((target("avx2,fma"))) void apply_phase_polynomial_tabulated_avx2(const PhasePolynomial& poly,
                                                                               const PhaseBitTables& tables,
                                                                               std::complex<double>* amps,
                                                                               std::size_t count,
                                                                               std::uint64_t base) {
  phase_walk::check_tables(tables, phase_walk::check_chunk(poly, count, base));
  phase_walk::walk(poly, amps, count, base,
                   [&](unsigned m, std::uint64_t v, double& sd, double& cd) __attribute__((always_inline)) {
                     phase_walk::table_delta(tables, m, v, sd, cd);
                   });
}

}  // namespace kq::simd
