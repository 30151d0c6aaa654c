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

/// The new lower tensor (2*D_L x k), the new higher tensor (2*k x D_R) and the fraction of
/// Theta's squared norm that was discarded.
struct Factors {
  Matrix left;
  Matrix right;
  double discarded = 0.0;
};

/// Applies `gate` (top-left 4x4 read; its first qubit on site a) to the tensors of sites
/// min(a, b) (`lower`) and max(a, b) (`higher`), rewriting both, and returns the discarded
/// fraction in [0, 1]. Sites that are not adjacent: returns 0 and changes nothing. Stops the
/// call on a gate smaller than 4x4 or on tensors whose shared bond does not match.
double two_site_update(Matrix& lower, Matrix& higher, std::uint64_t a, std::uint64_t b, const Matrix& gate,
                       std::uint64_t bond_dim);

/// Truncated SVD of Theta (2*D_L x 2*D_R): keeps the values above 1e-12 * sqrt(total) by
/// decreasing modulus, at most `bond_dim` of them and at least one, with the guard
/// re-selection by measured weight; the left factor comes from Theta * v.
Factors truncated_svd(const Matrix& theta, Eigen::Index dl, Eigen::Index dr, std::uint64_t bond_dim);

/// The legacy thin-QR factorisation with its row-weight rank rule.
Factors legacy_qr(const Matrix& theta, Eigen::Index dl, Eigen::Index dr, std::uint64_t bond_dim);

/// Factors built from the right singular vectors V(:, sel[i]): left column i = Theta*v / t,
/// right rows (s*k + i) = t * conj(v) halves, t = |Theta*v|; `kept` sums t^2.
struct Split {
  Matrix left;
  Matrix right;
  double kept = 0.0;
};
Split split_from_right_vectors(const Matrix& theta, const Matrix& v, Eigen::Index dl, Eigen::Index dr,
                               std::span<const Eigen::Index> sel);

/// Indices 0..n-1 ordered by decreasing modulus, ties in ascending index order.
std::vector<Eigen::Index> sort_by_decreasing_modulus(const Eigen::VectorXd& values);

/// The truncation mode for a KQ_MPS_TRUNCATION text: false (legacy QR) for "legacy" or
/// "qr" after trimming Unicode white space and lower-casing ASCII letters; true otherwise.
bool truncation_mode_from_text(std::optional<std::string_view> text);

/// The process-wide truncation mode, read on the first call (safe from several threads).
bool mps_svd_truncation_enabled();

/// out = a * b, split over the pool by column blocks when `parallel` holds.
void product_into(Matrix& out, const Matrix& a, const Matrix& b, bool parallel);

}  // namespace kq::mps
