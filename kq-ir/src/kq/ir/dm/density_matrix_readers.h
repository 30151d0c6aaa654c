#pragma once
// Readers of a DensityMatrixState that build something new from it: the reduced state of
// a partial trace, the von Neumann entropy and the row-major copy. Each accepts either
// layout and leaves the state unchanged.
#include <complex>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/dm/density_matrix_state.h"

namespace kq {

/// Traces out every qubit not in `keep`. Reduced qubit p is qubit keep[p] (listed order,
/// not sorted); the traced qubits are summed in ascending order. The result has
/// keep.size() qubits, engine layout: entry (u, v) at u | (v << k). An empty `keep` gives
/// the 0-qubit state holding the trace.
/// Preconditions: the entries of `keep` are distinct and below n, and keep.size() <= 29.
DensityMatrixState dm_partial_trace(const DensityMatrixState& rho, std::span<const std::uint64_t> keep);

/// -sum of l ln l over the eigenvalues l > 1e-15 of rho, taken as Hermitian (Eigen's
/// self-adjoint solver reads its lower triangle). Natural logarithm: the maximally mixed
/// qubit gives ln 2. Refuses (Memory, "entropy() copy of the density matrix of {n} qubits
/// needs ...") before any work when the dense copy and the reduction's vectors, over a
/// mebibyte, do not fit the memory guard. Stops (Interrupted) when the host asks.
std::expected<double, Error> von_neumann_entropy(const DensityMatrixState& rho);

/// The 4^n entries row-major in the little-endian basis: entry r * 2^n + c = rho(r, c), the
/// layout `State.from_dm` takes back.
std::vector<std::complex<double>> dm_row_major(const DensityMatrixState& rho);

}  // namespace kq
