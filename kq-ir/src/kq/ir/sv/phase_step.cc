/*
 * Turns a plan's Phase step into what the phase kernels run: the polynomial view of its
 * coefficients, optional per-bit tables that depend on KQ_PHASE_TABLE and the step's width, and a
 * per-span dispatch. prepare_phase_step checks the length and builds the tables once, then
 * apply_phase_span runs per span with that span's global base.
 */
#include "kq/ir/sv/phase_step.h"

#include <optional>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/setting_table.h"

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

PreparedPhase prepare_phase_step(const plan::PhaseStep& step, std::uint64_t len) {
  // n_qubits < 64 keeps the shift defined; for example, a 3-qubit step needs len 8.
  KQ_CHECK(step.n_qubits < 64 && len == (std::uint64_t{1} << step.n_qubits),
           "Phase step on {} qubits over {} amplitudes", step.n_qubits, len);
  return {phase_polynomial_of(step), phase_step_tables(step)};
}

void apply_phase_span(const PreparedPhase& p, std::complex<double>* amps, std::uint64_t length, std::uint64_t base) {
  if (p.tables) {
    apply_phase_polynomial_tabulated(p.poly, *p.tables, amps, length, base);
  } else {
    apply_phase_polynomial(p.poly, amps, length, base);
  }
}

}  // namespace kq::sv
