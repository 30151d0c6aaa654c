/*
 * Decides whether a one-qubit step can run as fused AVX2 pair kernels, and drives those kernels
 * over chunks. pair_plan picks the chunk length and the rounding form. back_pair_step and
 * forward_pair_copy then split [0, len) by plan.chunk and call the span bodies.
 */
#include "kq/ir/adjoint/pair_steps.h"

#include <algorithm>
#include <vector>

#include "kq/ir/adjoint/adjoint_kernels.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::adjoint {

std::optional<PairPlan> pair_plan(std::uint64_t len, std::uint64_t q, bool parallel) {
  // The q limit keeps 2 << q inside 64 bits. len must hold at least one whole block of 2^(q+1)
  // amplitudes.
  if (q >= 62 || !simd_enabled() || len < (std::uint64_t{2} << q)) return std::nullopt;
  PairPlan plan;
  if (parallel) {
    const std::uint64_t chunk = block_chunk(len, q, adjoint_workers());
    // A chunk as long as len means no split, so the serial checks below decide.
    if (chunk < len) {
      // A stride-1 chunk of 2 mod 4 amplitudes ends in a plain pair.
      if (q == 0 && chunk % 4 != 0) return std::nullopt;
      plan.chunk = chunk;
      plan.chunked = true;
      plan.form_b = pair_v2_requested();
      return plan;
    }
  }
  // The serial span goes four amplitudes per stride-1 register step. So len = 6 with q = 0 falls
  // back to the separate passes.
  if (len < pair_min_setting() || (q == 0 && len % 4 != 0)) return std::nullopt;
  plan.chunk = len;
  plan.form_b = pair_v2_requested();
  return plan;
}

double back_pair_step(const BackPairStep& step, const PairPlan& plan) {
  if (!plan.chunked) return pair_avx2::back_pair_span_avx2(step, 0, step.len, plan.form_b);
  // The overlap's own chunks: partials added in chunk order.
  std::vector<double> partial((step.len + plan.chunk - 1) / plan.chunk);
  pool::parallel_for(0, partial.size(), [&](std::uint64_t c) {
    const std::uint64_t start = c * plan.chunk;
    partial[c] = pair_avx2::back_pair_span_avx2(step, start, std::min(start + plan.chunk, step.len), plan.form_b);
  });
  double sum = 0.0;
  for (const double p : partial) sum += p;
  return sum;
}

void forward_pair_copy(Amp* psi, Amp* copy, std::uint64_t len, const Amp* m, std::uint64_t q, const PairPlan& plan) {
  const std::uint64_t chunks = (len + plan.chunk - 1) / plan.chunk;
  pool::parallel_for(
      0, chunks,
      [&](std::uint64_t c) {
        const std::uint64_t start = c * plan.chunk;
        pair_avx2::forward_pair_copy_span_avx2(psi, copy, m, q, start, std::min(start + plan.chunk, len), plan.form_b);
      },
      plan.chunked);
}

}  // namespace kq::adjoint
