#include "kq/ir/sv/phase_step.h"

#include <optional>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/kernels/run_geometry.h"

namespace kq::sv {
namespace {

constexpr std::uint64_t kMaxTabulatedQubits = 63;

}  // namespace

PhasePolynomial phase_polynomial_of(const plan::PhaseStep& step) {
  return {step.linear, step.quadratic, step.global_phase, step.n_qubits};
}

bool phase_table_enabled() { return settings::flag<"KQ_PHASE_TABLE">(); }

std::optional<PhaseBitTables> phase_step_tables(const plan::PhaseStep& step) {
  if (!phase_table_enabled() || step.n_qubits > kMaxTabulatedQubits) return std::nullopt;
  return build_phase_bit_tables(phase_polynomial_of(step));
}

void apply_phase_step(const plan::PhaseStep& step, std::complex<double>* state, std::uint64_t len, bool parallel) {
  KQ_CHECK(step.n_qubits < 64 && len == (std::uint64_t{1} << step.n_qubits),
           "Phase step on {} qubits over {} amplitudes", step.n_qubits, len);
  const PhasePolynomial poly = phase_polynomial_of(step);
  const std::optional<PhaseBitTables> tables = phase_step_tables(step);
  for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
    if (tables) {
      apply_phase_polynomial_tabulated(poly, *tables, state + start, length, start);
    } else {
      apply_phase_polynomial(poly, state + start, length, start);
    }
  });
}

}  // namespace kq::sv
