#pragma once
// The noiseless density-matrix run of a circuit, and the buffer every density-matrix run
// starts from.
#include <complex>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "kq/ir/base/error.h"

namespace kq {
class QuantumDAG;
}

namespace kq::dm {

/// The 4^n entries of rho in the engine layout: rho(ket, bra) at ket | (bra << n).
using DensityData = std::vector<std::complex<double>>;

/// Stops the call ("capacity overflow") when n > 29 (DensityMatrixState::kMaxQubits).
void check_density_capacity(std::uint64_t n);

/// |0...0><0...0| on n qubits (n <= 29), after the memory guard: a buffer the machine cannot
/// hold is a Memory error naming its size.
std::expected<DensityData, Error> zero_density_matrix(std::uint64_t n);

struct DmAction;

/// The walk both runs share: the qubit-count stop, the refusals of `density_actions`, the
/// memory guard and |0...0><0...0|, then apply(rho, action) for every action in order, with
/// an interrupt poll between actions (Interrupted).
std::expected<DensityData, Error> run_density_actions(
    const QuantumDAG& circuit, const std::function<void(DensityData&, const DmAction&)>& apply);

/// The final rho of `circuit` from |0...0><0...0|, engine layout (see dm_actions.h for how
/// each operation acts). n > 29 stops the call; a refused operation (Value), the memory
/// guard (Memory) and an interrupt (Interrupted) come back as errors before or instead of
/// a result.
std::expected<DensityData, Error> simulate_density_matrix(const QuantumDAG& circuit);

}  // namespace kq::dm
