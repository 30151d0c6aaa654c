#pragma once
// The two-site update: contract two adjacent site tensors with a 4x4 gate into Theta
// (rows follow the lower site's layout, columns pair the higher site's bit with its right
// bond), then factorise Theta back under the bond cap, by truncated SVD (default) or the
// legacy thin QR with its rank rule (KQ_MPS_TRUNCATION = "legacy" or "qr", read once).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "kq/ir/circuit/dense_matrix.h"

namespace kq::mps {

/// Which of the two new tensors carries the weight (the singular values, or R in the legacy
/// mode); the other one is an isometry. The carrier becomes the orthogonality centre.
enum class Weight : bool { Right, Left };

/// The new lower tensor (2*D_L x k), the new higher tensor (2*k x D_R) and the fraction of
/// Theta's squared norm that was discarded.
struct Factors {
  Matrix left;
  Matrix right;
  double discarded = 0.0;
};

/// Applies `gate` (top-left 4x4 read; its first qubit on site a) to the tensors of sites
/// min(a, b) (`lower`) and max(a, b) (`higher`), rewriting both, and returns the discarded
/// fraction in [0, 1]. `weight` says which new tensor carries the weight. Sites that are
/// not adjacent: returns 0 and changes nothing. Stops the call on a gate smaller than 4x4, on
/// tensors whose shared bond does not match and on a block no SVD method factorises soundly.
/// The discarded fraction is the state's loss only when the two sites hold the
/// orthogonality centre (MPSState sees to that).
double two_site_update(Matrix& lower, Matrix& higher, std::uint64_t a, std::uint64_t b, const Matrix& gate,
                       std::uint64_t bond_dim, Weight weight = Weight::Right);

/// Truncated SVD of Theta (2*D_L x 2*D_R) by the checked SVD of block_svd.h: keeps the values
/// above 1e-12 * sqrt(total) by decreasing modulus, at most `bond_dim` of them and at least
/// one, with the guard re-selection by measured weight; the factors come from Theta * v.
/// A Theta holding a NaN or infinity gives factors of NaN and a NaN fraction, which the
/// read-outs refuse.
Factors truncated_svd(const Matrix& theta, Eigen::Index dl, Eigen::Index dr, std::uint64_t bond_dim,
                      Weight weight = Weight::Right);

/// The legacy thin-QR factorisation with its row-weight rank rule; with the weight on the
/// left, the same rule on the QR of Theta^H (Theta = R^H Q^H).
Factors legacy_qr(const Matrix& theta, Eigen::Index dl, Eigen::Index dr, std::uint64_t bond_dim,
                  Weight weight = Weight::Right);

/// Factors built from the right singular vectors V(:, sel[i]): left column i = Theta*v / t,
/// right rows (s*k + i) = t * conj(v) halves, t = |Theta*v|; `kept` sums t^2. With the
/// weight on the left, t = 1: the left columns keep their norms and the right rows are
/// orthonormal.
struct Split {
  Matrix left;
  Matrix right;
  double kept = 0.0;
};
Split split_from_right_vectors(const Matrix& theta, const Matrix& v, Eigen::Index dl, Eigen::Index dr,
                               std::span<const Eigen::Index> sel, Weight weight = Weight::Right);

/// Indices 0..n-1 ordered by decreasing modulus, ties in ascending index order.
std::vector<Eigen::Index> sort_by_decreasing_modulus(const Eigen::VectorXd& values);

/// The truncation mode for a KQ_MPS_TRUNCATION text: false (legacy QR) for "legacy" or
/// "qr" after trimming Unicode white space and lower-casing ASCII letters; true otherwise.
bool truncation_mode_from_text(std::optional<std::string_view> text);

/// The process-wide truncation mode, read on the first call (safe from several threads).
bool mps_svd_truncation_enabled();

/// out = a * b; when `parallel` holds and b is wide, computed in column blocks of a fixed
/// width spread over the pool, so that the bits do not depend on the worker count.
void product_into(Matrix& out, const Matrix& a, const Matrix& b, bool parallel);

}  // namespace kq::mps
