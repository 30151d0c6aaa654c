#pragma once
// Applying one circuit operation, given as its qubits, its kind and its dense matrix, to a
// state of `len` double-precision amplitudes. Cheap cases (diagonals, bit flips, CNOT,
// Toffoli, controlled SWAP) move or scale amplitudes; everything else is a dense product.
#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/op_type.h"

namespace kq {
struct DagNode;
}

namespace kq::sv {

/// Applies `matrix` (side 2^k, first listed qubit = most significant local bit) to the
/// node's k qubits. Only the node's qubit list and operation kind are read: CNOT, CCX and
/// CSWAP nodes do not read the matrix. `parallel` is the run's flag. A matrix smaller than
/// the chosen path reads stops the call before the state changes; every qubit is below n.
void apply_op_statevector(std::complex<double>* amps, std::uint64_t len, const DagNode& node,
                          const Matrix& matrix, bool parallel);

/// The same on an explicit qubit list and kind.
void apply_gate(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits,
                OpKind kind, const Matrix& matrix, bool parallel);

/// Dense two-qubit gate: local index 2 * bit(q0) + bit(q1); `m` holds the 16 entries
/// row-major. Member r becomes ((M(r,0)a0 + M(r,1)a1) + M(r,2)a2) + M(r,3)a3.
void apply_two_qubit_dense(std::complex<double>* amps, std::uint64_t len, std::uint64_t q0, std::uint64_t q1,
                           std::uint64_t mask0, std::uint64_t mask1, const std::array<std::complex<double>, 16>& m,
                           bool parallel);

/// Diagonal two-qubit gate: amplitude i times d[2 * bit(q0) + bit(q1)].
void apply_two_qubit_diagonal(std::complex<double>* amps, std::uint64_t len, std::uint64_t q0, std::uint64_t q1,
                              const std::array<std::complex<double>, 4>& d, bool parallel);

/// Dense gate on k >= 1 distinct qubits: every group of 2^k amplitudes that share the
/// other bits is read whole, then member j := sum over c of M(j, c) * a_c, accumulated
/// from c = 0 upwards. Groups run on the pool when `parallel`.
void apply_dense_gate(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits,
                      const Matrix& matrix, bool parallel);

}  // namespace kq::sv
