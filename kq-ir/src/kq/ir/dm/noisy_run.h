#pragma once
// The noisy density-matrix driver: every operation fused with the noise that follows it
// into one superoperator, so each costs one pass over the 4^n entries.
//   - A one-qubit operation with noise on its qubit becomes S = S(Cm) ... S(C1) S(op), all
//     the qubit's channels in list order.
//   - A two-qubit gate (a, b) with noise becomes one 16x16 superoperator: the gate, then
//     the one-qubit channels of a and b (Touch placement only), then every two-qubit channel
//     whose target is absent or exactly (a, b), in list order.
//   - Operations without noise are applied as unitaries (or their channel, see
//     dm_actions.h).
// Consecutive operations on at most kDmBlockQubits distinct qubits share one pass
// (dm_apply_steps), with the bits of applying them one by one.
#include <expected>

#include "kq/ir/base/error.h"
#include "kq/ir/dm/density_run.h"
#include "kq/ir/dm/noise_model.h"

namespace kq {
class QuantumDAG;
}

namespace kq::dm {

/// Seconds spent in the passes of one noisy run: those that apply a two-qubit operation in
/// sum_2q, the others in sum_1q.
struct SweepTimes {
  double sum_1q = 0.0;
  double sum_2q = 0.0;
};

/// The final rho (engine layout) of `circuit` under `noise`. n > 29 stops the call; refused
/// operations (Value), the memory guard (Memory) and an interrupt come back as errors.
/// When KQ_DM_TRACE is present (any value) writes "KQ_DM_TRACE sweeps sum_1q={:.2f}ms
/// sum_2q={:.2f}ms" to standard error at the end.
std::expected<DensityData, Error> simulate_dm_noisy_core(const QuantumDAG& circuit, const NoiseModel& noise);

/// True when KQ_DM_TRACE is present, whatever its value; read at every call.
bool dm_trace_requested();

/// Writes one line to standard error (stops the call when that fails).
void write_trace_line(const std::string& line);

}  // namespace kq::dm
