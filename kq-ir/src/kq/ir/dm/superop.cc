/*
 * Builds one- and two-qubit superoperators from Kraus lists by summing K (x) conj(K) in the
 * header's interleaved index order, and multiplies 2x2/4x4 matrices and superoperators through one
 * shared row-major product. A single unitary goes through the Kraus path as a one-element span.
 * Composition is a plain product with `later` on the left, so `earlier` acts first on a vectorized
 * density matrix. embed_superop_1q lifts a one-qubit superoperator onto either qubit of a pair.
 */
#include "kq/ir/dm/superop.h"

#include <cstddef>

namespace kq::dm {
namespace {

// Row D*i + kk pairs ket row i with bra row kk, and column D*j + l pairs ket column j with bra
// column l. Entries accumulate over every operator, so an empty span returns the zero array. For D
// = 2 and K the identity, only s[0], s[5], s[10] and s[15] become 1, which is the 4x4 identity.
template <std::size_t D, std::size_t N>
std::array<cplx, D * D * D * D> superop_from(std::span<const std::array<cplx, N>> kraus) {
  // Ties the flat length N to D, so that D*i + j stays inside each Kraus array.
  static_assert(N == D * D);
  constexpr std::size_t d2 = D * D;
  std::array<cplx, d2 * d2> s{};
  for (const auto& k : kraus) {
    for (std::size_t i = 0; i < D; ++i)
      for (std::size_t kk = 0; kk < D; ++kk)
        for (std::size_t j = 0; j < D; ++j)
          for (std::size_t l = 0; l < D; ++l) {
            s[(D * i + kk) * d2 + (D * j + l)] += k[D * i + j] * std::conj(k[D * kk + l]);
          }
  }
  return s;
}

// The i-k-j loop order reads each entry of `a` once per row and walks one row of `b` at a time.
// The zero-initialised `out` lets += build each sum.
template <std::size_t D>
std::array<cplx, D * D> product(const std::array<cplx, D * D>& a, const std::array<cplx, D * D>& b) {
  std::array<cplx, D * D> out{};
  for (std::size_t i = 0; i < D; ++i)
    for (std::size_t k = 0; k < D; ++k) {
      const cplx x = a[D * i + k];
      for (std::size_t j = 0; j < D; ++j) out[D * i + j] += x * b[D * k + j];
    }
  return out;
}

}  // namespace

Superop1q superop_from_kraus_1q(std::span<const Mat2> kraus) { return superop_from<2, 4>(kraus); }

Superop2q superop_from_kraus_2q(std::span<const Mat4> kraus) { return superop_from<4, 16>(kraus); }

Superop1q superop_of_1q(const Mat2& u) { return superop_from_kraus_1q(std::span<const Mat2>(&u, 1)); }

Superop2q superop_of_2q(const Mat4& u) { return superop_from_kraus_2q(std::span<const Mat4>(&u, 1)); }

Mat2 mul(const Mat2& a, const Mat2& b) { return product<2>(a, b); }
Mat4 mul(const Mat4& a, const Mat4& b) { return product<4>(a, b); }
// Returns later * earlier, so `earlier` is applied first.
Superop1q compose(const Superop1q& later, const Superop1q& earlier) { return product<4>(later, earlier); }
Superop2q compose(const Superop2q& later, const Superop2q& earlier) { return product<16>(later, earlier); }

// Copies each entry (r, c) onto every ket/bra bit pair (ko, bo) of the other qubit, with the other
// qubit the same in row and column. The result is s tensored with the identity; all other entries
// stay zero. For example, with high set, r = 2 (ket 1, bra 0) and ko = 1, bo = 0 give row 4*3 + 0
// = 12.
Superop2q embed_superop_1q(const Superop1q& s, bool high) {
  // 1q index 2 * ket + bra; pair index 4 * (2 * ket_a + ket_b) + (2 * bra_a + bra_b).
  auto pair_index = [high](std::size_t k, std::size_t b, std::size_t k_other, std::size_t b_other) {
    // `high` puts the given qubit's bits in the a position, which is bit 1 of each pair index.
    const std::size_t ka = high ? k : k_other, kb = high ? k_other : k;
    const std::size_t ba = high ? b : b_other, bb = high ? b_other : b;
    return 4 * (2 * ka + kb) + (2 * ba + bb);
  };
  Superop2q out{};
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c) {
      const cplx v = s[4 * r + c];
      for (std::size_t ko = 0; ko < 2; ++ko)
        for (std::size_t bo = 0; bo < 2; ++bo) {
          out[16 * pair_index(r >> 1, r & 1, ko, bo) + pair_index(c >> 1, c & 1, ko, bo)] = v;
        }
    }
  return out;
}

}  // namespace kq::dm
