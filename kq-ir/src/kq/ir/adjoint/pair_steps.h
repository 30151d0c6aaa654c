#pragma once
// One-pass steps of the adjoint driver for one-qubit gates: the forward application that
// also fills the gate's stored state, and the backward step of a bare-symbol rotation that
// undoes the gate on the ket (recompute variant), rebuilds or reads the state after it,
// adds up Im <phi|G|psi_g> and undoes the gate on the bra, all while each pair is in
// registers. Every amplitude and every partial sum is formed by the same operations, in the
// same order, as the separate passes of adjoint_kernels.h (adjoint_apply_pair_gate, copy,
// adjoint_generator_overlap_im), which stay the reference.
#include <complex>
#include <cstdint>
#include <optional>

namespace kq::adjoint {

using Amp = std::complex<double>;

/// How adjoint_apply_pair_gate splits a one-qubit step over `len` amplitudes on qubit q and
/// which fused rounding form its kernels give every pair: `chunk` = len when it runs
/// serially. Empty when that step is not one AVX2 form throughout (no SIMD, a span below
/// KQ_PAIR_MIN, or a stride-1 chunk ending in a plain pair); callers then take the
/// separate passes.
struct PairPlan {
  std::uint64_t chunk = 0;
  bool chunked = false;
  bool form_b = false;  ///< KQ_PAIR_V2: version 2 of the pair kernels
};
std::optional<PairPlan> pair_plan(std::uint64_t len, std::uint64_t q, bool parallel);

/// The arrays of one backward rotation step. `psi` is undone in place and psi_g rebuilt
/// from it with `forward` when `stored` is null (recompute variant); otherwise psi_g is
/// `stored` and `psi` is not touched. `bottom` holds len / 2 doubles of scratch.
struct BackPairStep {
  Amp* psi = nullptr;
  const Amp* stored = nullptr;
  Amp* phi = nullptr;
  const Amp* inverse = nullptr;
  const Amp* forward = nullptr;
  double* bottom = nullptr;
  std::uint64_t len = 0;
  std::uint64_t q = 0;
  std::uint8_t code = 0;  ///< generator: 1 X, 2 Y, 3 Z
};

/// Runs the step with `plan` (from pair_plan(len, q, ...)) and returns Im <phi|G|psi_g> with
/// phi taken before its update, summed as adjoint_generator_overlap_im sums it.
double back_pair_step(const BackPairStep& step, const PairPlan& plan);

/// psi := m psi on qubit q, the result also written to `copy` (len amplitudes, 32-byte
/// aligned) with streaming stores.
void forward_pair_copy(Amp* psi, Amp* copy, std::uint64_t len, const Amp* m, std::uint64_t q, const PairPlan& plan);

namespace pair_avx2 {

/// The AVX2 bodies over the whole blocks of [start, end); SIMD must be on.
double back_pair_span_avx2(const BackPairStep& step, std::uint64_t start, std::uint64_t end, bool form_b);
void forward_pair_copy_span_avx2(Amp* psi, Amp* copy, const Amp* m, std::uint64_t q, std::uint64_t start,
                                 std::uint64_t end, bool form_b);

/// Monomial two-qubit groups [first, last) as adjoint_apply_monomial_pair forms them (exact
/// plain products), two groups per register; needs SIMD on and min(q0, q1) >= 1.
void monomial_groups_avx2(Amp* state, std::uint64_t q0, std::uint64_t q1, const std::uint8_t* cols,
                          const Amp* entries, std::uint64_t first, std::uint64_t last);

}  // namespace pair_avx2
}  // namespace kq::adjoint
