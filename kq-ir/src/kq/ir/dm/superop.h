#pragma once
// Superoperators of one- and two-qubit channels, built on the 2x2 / 4x4 level before any
// pass over the density matrix. Index conventions are those of the kernels (dm_kernels.h):
// matrices row-major with the first-named qubit high; a d x d Kraus list {K} becomes the
// d^2 x d^2 superoperator with entry (d*i + k) * d^2 + (d*j + l) = sum_K K[i][j] conj(K[k][l]),
// i.e. sum_K K (x) conj(K), which maps rho to sum_K K rho K^dagger.
//
// Superoperators compose like their channels: S(K2 K1) = S(K2) S(K1), so a gate followed by
// several channels is one product of superoperators, however many Kraus operators each has.
#include <array>
#include <complex>
#include <span>
#include <vector>

namespace kq::dm {

using cplx = std::complex<double>;
using Mat2 = std::array<cplx, 4>;         ///< 2x2, row-major
using Mat4 = std::array<cplx, 16>;        ///< 4x4, row-major, first-named qubit high
using Superop1q = std::array<cplx, 16>;   ///< 4x4 over 2 * ket_bit + bra_bit
using Superop2q = std::array<cplx, 256>;  ///< 16x16 over 4 * ket_pair + bra_pair

/// One-qubit channel: its Kraus operators in order (2x2).
using KrausChannel1q = std::vector<Mat2>;
/// Two-qubit channel on an ordered pair: its Kraus operators in order (4x4).
using KrausChannel2q = std::vector<Mat4>;

/// sum_K K (x) conj(K) over 2x2 Kraus operators; an empty list gives zero.
Superop1q superop_from_kraus_1q(std::span<const Mat2> kraus);

/// sum_K K (x) conj(K) over 4x4 Kraus operators; an empty list gives zero.
Superop2q superop_from_kraus_2q(std::span<const Mat4> kraus);

/// The channel rho -> U rho U^dagger of a 2x2 (4x4) matrix.
Superop1q superop_of_1q(const Mat2& u);
Superop2q superop_of_2q(const Mat4& u);

/// Matrix products a * b.
Mat2 mul(const Mat2& a, const Mat2& b);
Mat4 mul(const Mat4& a, const Mat4& b);
Superop1q compose(const Superop1q& later, const Superop1q& earlier);
Superop2q compose(const Superop2q& later, const Superop2q& earlier);

/// A one-qubit superoperator on the first-named (`high`) or second-named qubit of a pair,
/// as the 16x16 superoperator of the pair.
Superop2q embed_superop_1q(const Superop1q& s, bool high);

}  // namespace kq::dm
