#pragma once
// The double-precision engine as a precision of the shared run driver (plan_executor.h):
// coefficients are used as planned; diagonal kernels with KQ_SCALE_MIN, the tabulated
// phase walk unless KQ_PHASE_TABLE is "0", the chunked Fused step of fused_step.h, the perm
// scratch buffer, at most 58 qubits (tested before planning) and the plan dump.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

#include "kq/ir/kernels/diag_kernels.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/kernels/pair_dispatch.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/sv/fused_step.h"
#include "kq/ir/sv/perm_scratch.h"
#include "kq/ir/sv/phase_step.h"
#include "kq/ir/sv/state_vector.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {

struct DoublePrecision {
  using Amp = std::complex<double>;
  using State = StateVector;
  using Scratch = PermScratch;

  static constexpr std::uint64_t kMaxQubits = kMaxStatevectorQubits;
  static constexpr bool kPlanBeforeSizeTest = false;

  static Amp narrow(std::complex<double> z) { return z; }

  static void diag_1q(Amp* amps, std::uint64_t length, std::uint64_t base, std::uint64_t q, Amp d0, Amp d1) {
    simd::apply_diag_1q(amps, length, base, static_cast<unsigned>(q), d0, d1);
  }
  static void diag_2q(Amp* amps, std::uint64_t length, std::uint64_t base, std::uint64_t a, std::uint64_t b,
                      const std::array<Amp, 4>& d) {
    simd::apply_diag_2q(amps, length, base, static_cast<unsigned>(a), static_cast<unsigned>(b), d);
  }
  static void pair(Amp* amps, std::uint64_t length, std::uint64_t stride, const Amp* m) {
    apply_pair_dispatch(amps, length, stride, m);
  }
  static void par_swap_blocks(std::uint64_t d, std::uint64_t e, Amp* amps, std::uint64_t pieces, bool parallel) {
    kq::par_swap_blocks(d, e, amps, pieces, parallel);
  }

  using PhaseRun = PreparedPhase;
  static PhaseRun prepare_phase(const plan::PhaseStep& step, std::uint64_t len) {
    return prepare_phase_step(step, len);
  }
  static void phase_chunk(const PhaseRun& p, Amp* amps, std::uint64_t length, std::uint64_t base) {
    apply_phase_span(p, amps, length, base);
  }

  static void fused(const plan::FusedStep& f, Amp* amps, std::uint64_t len, bool parallel) {
    apply_fused_block(amps, len, f.qubits(), f.matrices, f.pre, f.post, parallel);
  }

  /// Prints the plan dump when KQ_PLAN_DUMP is set.
  static void planned(const plan::ExecutionPlan& plan, std::uint64_t n);
};

}  // namespace kq::sv
