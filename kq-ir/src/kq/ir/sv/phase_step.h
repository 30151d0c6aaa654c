#pragma once
// Execution of a Phase step: the phase-polynomial walk over the whole state (serial) or
// over each of the run's chunks (parallel), tabulated when every qubit has at most four
// couplings unless KQ_PHASE_TABLE is exactly "0".
#include <complex>
#include <cstdint>
#include <optional>

#include "kq/ir/kernels/phase_bit_tables.h"
#include "kq/ir/kernels/phase_poly.h"
#include "kq/ir/plan/plan_step.h"

namespace kq::sv {

/// The step's coefficients as the kernels take them (borrowed from `step`).
PhasePolynomial phase_polynomial_of(const plan::PhaseStep& step);

/// True unless KQ_PHASE_TABLE is exactly "0" (read on every call).
bool phase_table_enabled();

/// The per-bit tables the step runs with, or nullopt for the direct kernel: KQ_PHASE_TABLE
/// is exactly "0", the step has more than 63 qubits, or a qubit has more than four couplings.
std::optional<PhaseBitTables> phase_step_tables(const plan::PhaseStep& step);

/// A Phase step ready to run on spans: its polynomial (borrowed from the step) and the
/// tables of `phase_step_tables`, built once per step.
struct PreparedPhase {
  PhasePolynomial poly;
  std::optional<PhaseBitTables> tables;
};

/// Prepares `step` for a state of `len` amplitudes (len = 2^n_qubits, else the call stops).
PreparedPhase prepare_phase_step(const plan::PhaseStep& step, std::uint64_t len);

/// Applies a prepared step to the span of `length` amplitudes whose first has global index
/// `base`: tabulated when the tables exist, else the direct kernel.
void apply_phase_span(const PreparedPhase& p, std::complex<double>* amps, std::uint64_t length, std::uint64_t base);

}  // namespace kq::sv
