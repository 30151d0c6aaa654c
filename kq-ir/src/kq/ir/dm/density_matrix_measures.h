#pragma once
// Readers of a DensityMatrixState that reduce it to numbers or draws: Pauli expectations,
// the trace of a product (purity and overlap), and shot sampling from the diagonal. Each
// accepts either layout and leaves the state unchanged.
#include <cstdint>
#include <expected>
#include <span>

#include "kq/ir/base/error.h"
#include "kq/ir/base/pauli_term.h"
#include "kq/ir/dm/density_matrix_state.h"
#include "kq/ir/state/shot_histogram.h"

namespace kq {

/// Re sum over terms of c * Tr(P rho), without normalising by the trace. Codes other than
/// 1 (X), 2 (Y), 3 (Z) and positions of n or more act as the identity. Stops (Interrupted)
/// when the host asks between terms.
/// Precondition: no X or Y code at a position of n or more.
std::expected<double, Error> dm_pauli_expectation(const DensityMatrixState& rho,
                                                  std::span<const PauliTerm> observable);

/// Re Tr(a b) = Re sum_ij a(i, j) b(j, i), in O(4^n). Rows are summed on the pool and
/// added in row order, so the result does not depend on the worker count.
/// Precondition: a and b have the same qubit count.
double dm_trace_product(const DensityMatrixState& a, const DensityMatrixState& b);

/// `shots` basis states drawn with weights max(Re rho(i, i), 0), as the statevector sampler
/// draws (one ChaCha12 generator seeded by `seed`, one 64-bit draw and one search per
/// shot; keys qubit n - 1 first). A zero or non-finite total is a Value error before any
/// draw (the sampler's texts); an interrupt stops it (Interrupted).
std::expected<ShotHistogram, Error> sample_dm_shots(const DensityMatrixState& rho, std::uint64_t shots,
                                                    std::uint64_t seed);

}  // namespace kq
