#pragma once
// Gate steps of the lane: one gate-table entry applied to the single-precision state. The
// gate is classified exactly as the double-precision gate step does (diagonal, bit flip,
// dense one-qubit; CNOT, diagonal and dense two-qubit; CCX, CSWAP and dense wider gates;
// the smallness test in double precision), and its matrix is narrowed when the step runs.
#include <cstdint>

#include "kq/ir/f32/complex_forms32.h"

namespace kq::plan {
struct PlanGate;
}

namespace kq::f32lane {

/// Applies gate-table entry `entry` to `state` (len = 2^n amplitudes). `parallel`, `chunk`
/// and `chunk_count` are the run's values. A matrix smaller than the chosen path reads
/// stops the call before the state changes.
void apply_op_statevector(c32* state, std::uint64_t len, const plan::PlanGate& entry, bool parallel,
                          std::uint64_t chunk, std::uint64_t chunk_count);

}  // namespace kq::f32lane
