#pragma once
// Gate steps of the lane: one gate-table entry applied to the single-precision state. The
// gate is classified exactly as the double-precision gate step does (diagonal, bit flip,
// dense one-qubit; CNOT, diagonal and dense two-qubit; CCX, CSWAP and dense wider gates;
// the smallness test in double precision), and its matrix is narrowed when the step runs.
#include <array>
#include <cstdint>

#include "kq/ir/f32/complex_forms32.h"

namespace kq::sv {
struct PlanGate;
}

namespace kq::f32lane {

/// Applies gate-table entry `entry` to `state` (len = 2^n amplitudes). `parallel`, `chunk`
/// and `chunk_count` are the run's values. A matrix smaller than the chosen path reads
/// stops the call before the state changes.
void apply_op_statevector(c32* state, std::uint64_t len, const sv::PlanGate& entry, bool parallel,
                          std::uint64_t chunk, std::uint64_t chunk_count);

/// Masks of one dense two-qubit gate: the lower and higher qubit's masks (positions of the
/// inserted zero bits) and the second and first listed qubit's masks.
struct TwoQubitMasks {
  std::uint64_t low = 0, high = 0, second = 0, first = 0;
};

/// Group g of a dense two-qubit gate: members base, base | second, base | first,
/// base | first | second (local index 2 * bit(first) + bit(second)), all read first; member
/// r becomes ((N[r][0] x0 + N[r][1] x1) + N[r][2] x2) + N[r][3] x3, plain single precision.
/// `n` is row-major.
void apply_two_qubit_dense_at(const TwoQubitMasks& masks, c32* amps, const std::array<c32, 16>& n,
                              std::uint64_t g);

}  // namespace kq::f32lane
