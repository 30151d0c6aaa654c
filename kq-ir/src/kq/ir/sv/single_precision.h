#pragma once
// The single-precision engine as a precision of the shared run driver (plan_executor.h),
// beside double_precision.h: every plan coefficient is narrowed when its step runs; the
// shared kernels on single-precision amplitudes (AVX2 whenever SIMD is on: the kernels read
// no KQ_SCALE_MIN or KQ_PAIR_MIN for them), always the direct phase walk (no
// KQ_PHASE_TABLE), its own Fused procedure (fused_step32.h), a scratch buffer of its own
// (never sharing storage with the double engine's), at most 59 qubits tested after
// planning, and no plan dump.
#include <array>
#include <complex>
#include <cstdint>

#include "kq/ir/kernels/diag_kernels.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/kernels/pair_dispatch.h"
#include "kq/ir/kernels/phase_poly.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/sv/perm_scratch.h"
#include "kq/ir/sv/single_precision_run.h"
#include "kq/ir/sv/state_vector.h"

namespace kq::sv {

struct SingleScratchTag {
  static constexpr const char* kName = "single-precision scratch buffer";
};

struct SinglePrecision {
  using Amp = c32;
  using State = StateVector32;
  using Scratch = ThreadScratch<c32, SingleScratchTag>;

  static constexpr std::uint64_t kMaxQubits = kMaxSingleQubits;
  static constexpr bool kPlanBeforeSizeTest = true;

  static Amp narrow(std::complex<double> z) { return sv::narrow(z); }

  static void diag_1q(Amp* amps, std::uint64_t length, std::uint64_t base, std::uint64_t q, Amp d0, Amp d1) {
    simd::apply_diag_1q(amps, length, base, q, d0, d1);
  }
  static void diag_2q(Amp* amps, std::uint64_t length, std::uint64_t base, std::uint64_t a, std::uint64_t b,
                      const std::array<Amp, 4>& d) {
    simd::apply_diag_2q(amps, length, base, a, b, d);
  }
  static void pair(Amp* amps, std::uint64_t length, std::uint64_t stride, const Amp* m) {
    apply_pair_dispatch(amps, length, stride, m);
  }
  static void par_swap_blocks(std::uint64_t d, std::uint64_t e, Amp* amps, std::uint64_t pieces, bool parallel) {
    kq::par_swap_blocks(d, e, amps, pieces, parallel);
  }

  // The coefficients stay in double precision; the walk narrows what it needs.
  using PhaseRun = PhasePolynomial;
  static PhaseRun prepare_phase(const plan::PhaseStep& p, std::uint64_t /*len*/) {
    return {p.linear, p.quadratic, p.global_phase, p.n_qubits};
  }
  static void phase_chunk(const PhaseRun& poly, Amp* amps, std::uint64_t length, std::uint64_t base) {
    apply_phase_polynomial(poly, amps, length, base);
  }

  /// The single-precision Fused procedure on the whole state.
  static void fused(const plan::FusedStep& f, Amp* amps, std::uint64_t len, bool parallel);

  static void planned(const plan::ExecutionPlan& /*plan*/, std::uint64_t /*n*/) {}
};

/// The list held by this thread's single-precision scratch cell: its length and storage
/// address (for tests).
inline PermScratchView single_scratch_view() { return SinglePrecision::Scratch::view(); }

}  // namespace kq::sv
