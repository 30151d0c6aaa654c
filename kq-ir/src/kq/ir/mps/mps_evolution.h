#pragma once
// Evolving a circuit into a matrix-product state. When every two-qubit operation acts on
// neighbouring qubit numbers, the layers of the circuit run one after the other, the
// two-qubit gates of a layer in one sweep of the orthogonality centre (the permutation stays
// the identity); otherwise the operations run one at a time in topological order with lazy
// SWAP routing. Both drivers truncate at the centre and poll for an interrupt between
// operations on the calling thread.
#include <cstdint>
#include <expected>

#include "kq/ir/base/error.h"
#include "kq/ir/mps/mps_state.h"

namespace kq {
class QuantumDAG;
}

namespace kq::mps {

/// Refuses (Value), before any work, what the MPS engine cannot run as a whole-state
/// evolution: classical conditions, mid-circuit measurement or reset, Custom operations
/// (the shared run check) and a Unitary on three or more qubits. CCX and CSWAP are fine:
/// they are decomposed into one- and two-qubit gates.
std::expected<void, Error> check_mps_circuit(const QuantumDAG& circuit);

/// `check_mps_circuit`, then a fresh state of the circuit's qubit count evolved through
/// the circuit under the cap `bond_dim`. The state is in mixed canonical form around its
/// centre, not right-canonical. Refusals as `apply_circuit`; stops (Interrupted) when the
/// host asks; stops the call on an unbound parameter.
std::expected<MPSState, Error> evolve_mps(const QuantumDAG& circuit, std::uint64_t bond_dim);

/// Applies every operation of a checked circuit to a state fresh from its constructor.
/// First refuses (Memory), with the state untouched, when OpenBLAS's work buffer is not made
/// yet and does not fit (`reserve_blas_buffer`). Interrupted: the state is partly evolved and
/// must be dropped.
std::expected<void, Error> apply_circuit(MPSState& state, const QuantumDAG& circuit);

/// The sequential driver (topological order, lazy SWAPs), also reachable to compare the
/// two drivers on neighbour-only circuits. Refusals as `apply_circuit`.
std::expected<void, Error> apply_circuit_sequential(MPSState& state, const QuantumDAG& circuit);

}  // namespace kq::mps
