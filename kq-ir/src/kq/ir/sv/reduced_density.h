#pragma once
// The reduced density matrix of a pure state: the partial trace of |psi><psi| over every
// qubit that is not kept.
#include <complex>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kq/ir/base/error.h"

namespace kq::sv {

/// rho(u, v) = sum over w of a[F(u, w)] conj(a[F(v, w)]), where F puts bit p of u on qubit
/// keep[p] (listed order) and bit j of w on the j-th traced qubit (ascending). Returned as
/// 4^k entries with (u, v) at u | (v << k), k = keep.size(). An empty `keep` gives one entry,
/// the squared norm. The sum runs as the Hermitian square M M^dagger of the gathered
/// 2^k x 2^(n-k) matrix M (linalg/row_gram.h: its lower triangle, then mirrored, so rho is
/// exactly Hermitian with a real diagonal, and the same bits for every worker count), so it
/// holds a second copy of the amplitudes meanwhile. Stops (Interrupted) when the host asks,
/// in the gather or the product.
/// Preconditions: amps.size() == 2^n; the entries of `keep` are distinct and below n.
std::expected<std::vector<std::complex<double>>, Error> reduced_density_matrix(
    std::span<const std::complex<double>> amps, unsigned n, std::span<const std::uint64_t> keep);

}  // namespace kq::sv
