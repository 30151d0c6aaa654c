#include "kq/ir/mps/two_site_update.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>

#include <Eigen/QR>
#include <cblas.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/base/settings.h"
#include "kq/ir/mps/blas_lock.h"
#include "kq/ir/mps/block_svd.h"
#include "kq/ir/mps/svd_diagnostics.h"

namespace kq::mps {
namespace {

using Index = Eigen::Index;

// Column width of the blocks of a forked product (fixed, so results do not depend on the
// worker count).
constexpr Index kProductBlock = 32;

// Products with fewer multiply-adds than this stay with Eigen (a BLAS call costs more there).
constexpr Index kBlasMinWork = 4096;

// Local index with its two bits exchanged: the gate conjugated by SWAP.
constexpr int swapped(int p) { return p == 1 ? 2 : p == 2 ? 1 : p; }

// Factors from the products w = Theta * V(:, sel[i]) (column i of `w`). The weight t goes
// to the right factor (left columns orthonormal) or stays in the left one (right rows
// orthonormal).
Split factors_from_products(const Matrix& w, const Matrix& v, Index dr, std::span<const Index> sel,
                            Weight weight) {
  const Index k = static_cast<Index>(sel.size());
  Split out{Matrix::Zero(w.rows(), k), Matrix::Zero(2 * k, dr), 0.0};
  for (Index i = 0; i < k; ++i) {
    const double m = w.col(i).squaredNorm();
    out.kept += m;
    if (!(m > 0.0)) continue;
    const double t = weight == Weight::Right ? std::sqrt(m) : 1.0;
    out.left.col(i) = w.col(i) * (1.0 / t);
    for (Index s = 0; s < 2; ++s) {
      out.right.row(s * k + i) = t * v.col(sel[i]).segment(s * dr, dr).conjugate().transpose();
    }
  }
  return out;
}

Matrix gather_columns(const Matrix& m, std::span<const Index> sel) {
  Matrix out(m.rows(), static_cast<Index>(sel.size()));
  for (Index i = 0; i < out.cols(); ++i) out.col(i) = m.col(sel[i]);
  return out;
}

// The factors of a Theta holding a NaN or infinity: one column of NaN, so that the
// read-outs see the state is broken; the weight NaN is ignored by the telemetry.
Factors broken_factors(Index rows, Index dr) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {Matrix::Constant(rows, 1, Complex(nan, nan)), Matrix::Constant(2, dr, Complex(nan, nan)), nan};
}

}  // namespace

void product_into(Matrix& out, const Matrix& a, const Matrix& b, bool parallel) {
  out.resize(a.rows(), b.cols());
  const Index m = a.rows(), k = a.cols(), cols = b.cols();
  if (parallel && cols >= 2 * kProductBlock) {
    // Column blocks of a fixed width, so the bits do not depend on the worker count; Eigen
    // computes them, since the system BLAS takes one caller at a time.
    const Index chunks = (cols + kProductBlock - 1) / kProductBlock;
    pool::parallel_for(0, static_cast<std::uint64_t>(chunks), [&](std::uint64_t c) {
      const Index begin = static_cast<Index>(c) * kProductBlock;
      const Index len = std::min(kProductBlock, cols - begin);
      out.middleCols(begin, len).noalias() = a * b.middleCols(begin, len);
    });
    return;
  }
  if (m * cols * k < kBlasMinWork || m == 0 || cols == 0 || k == 0) {
    out.noalias() = a * b;
    return;
  }
  const Complex one(1.0, 0.0), zero(0.0, 0.0);
  const auto lock = blas_lock();
  cblas_zgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, static_cast<blasint>(m), static_cast<blasint>(cols),
              static_cast<blasint>(k), &one, a.data(), static_cast<blasint>(m), b.data(), static_cast<blasint>(k), &zero,
              out.data(), static_cast<blasint>(m));
}

std::vector<Index> sort_by_decreasing_modulus(const Eigen::VectorXd& values) {
  std::vector<Index> order(static_cast<std::size_t>(values.size()));
  std::iota(order.begin(), order.end(), Index{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](Index x, Index y) { return std::abs(values[x]) > std::abs(values[y]); });
  return order;
}

Split split_from_right_vectors(const Matrix& theta, const Matrix& v, Index, Index dr, std::span<const Index> sel,
                               Weight weight) {
  Matrix w;
  const Matrix vs = gather_columns(v, sel);
  product_into(w, theta, vs, vs.cols() >= 64);
  return factors_from_products(w, v, dr, sel, weight);
}

Factors truncated_svd(const Matrix& theta, Index dl, Index dr, std::uint64_t bond_dim, Weight weight) {
  const Index rows = 2 * dl, cols = 2 * dr, r = std::min(rows, cols);
  if (!theta.allFinite()) return broken_factors(rows, dr);
  const BlockSvd svd = checked_svd(theta);
  const Eigen::VectorXd& sigma = svd.sigma;
  const Matrix& v = svd.v;
  const double total = std::max(theta.squaredNorm(), 1e-300);
  const double tau = 1e-12 * std::sqrt(total);

  const std::vector<Index> order = sort_by_decreasing_modulus(sigma);
  Index taken = 0;
  bool stopped_by_tau = false;
  for (; taken < r; ++taken) {
    if (static_cast<std::uint64_t>(taken) >= bond_dim) break;
    if (std::abs(sigma[order[taken]]) <= tau) {
      stopped_by_tau = true;
      break;
    }
  }
  const Index k = std::max<Index>(taken, 1);
  std::vector<Index> sel(order.begin(), order.begin() + k);
  Split split = split_from_right_vectors(theta, v, dl, dr, sel, weight);

  // Values reported as tiny that still carry weight: re-select by the weight each right
  // vector actually carries (a checked SVD leaves little room for this).
  bool guard = false;
  if (stopped_by_tau && k < r && total - split.kept > 1e-12 * total) {
    guard = true;
    Matrix all;
    product_into(all, theta, v, r >= 64);
    std::vector<std::pair<Index, double>> measured(static_cast<std::size_t>(r));
    for (Index j = 0; j < r; ++j) measured[j] = {j, all.col(j).squaredNorm()};
    std::stable_sort(measured.begin(), measured.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<Index> again;
    for (const auto& [j, m] : measured) {
      if (std::sqrt(m) <= tau || static_cast<std::uint64_t>(again.size()) >= bond_dim) break;
      again.push_back(j);
    }
    if (again.empty()) again.push_back(measured.front().first);
    if (again != sel) {
      sel = std::move(again);
      split = factors_from_products(gather_columns(all, sel), v, dr, sel, weight);
    }
  }
  // Both sums are finite here (the SVD passed its checks), so the clamp only trims rounding.
  const double discarded = std::min(1.0, std::max(0.0, (total - split.kept) / total));
  if (settings::flag<"KQ_MPS_SVD_DEBUG">()) {
    report_svd({theta, sigma, v, dl, dr, bond_dim, tau, total, split.kept, discarded, sel, stopped_by_tau, guard,
                split.left, split.right});
  }
  return {std::move(split.left), std::move(split.right), discarded};
}

Factors legacy_qr(const Matrix& theta, Index dl, Index dr, std::uint64_t bond_dim, Weight weight) {
  const Index rows = 2 * dl, cols = 2 * dr, r = std::min(rows, cols);
  // With the weight on the left, factorise Theta^H = Q R, so that Theta = R^H Q^H.
  const bool left = weight == Weight::Left;
  const Matrix a = left ? Matrix(theta.adjoint()) : theta;
  Eigen::HouseholderQR<Matrix> qr(a);
  const Matrix rmat = qr.matrixQR().topRows(r).triangularView<Eigen::Upper>();
  std::vector<double> weights(static_cast<std::size_t>(r));
  for (Index i = 0; i < r; ++i) weights[i] = rmat.row(i).squaredNorm();
  const Index k0 = std::min<Index>(r, static_cast<Index>(std::min<std::uint64_t>(bond_dim, r)));
  Index k = 1;
  if (k0 > 0) {
    double head = 0.0;
    for (Index i = 0; i < k0; ++i) head += weights[i];
    const double x = 1e-12 * std::max(std::sqrt(head), 1e-300);
    for (Index i = k0 - 1; i >= 0; --i) {
      if (weights[i] > x * x) {
        k = i + 1;
        break;
      }
    }
  }
  double kept = 0.0, total = 0.0;
  for (Index i = 0; i < r; ++i) (i < k ? kept : total) += weights[i];
  total += kept;
  const Matrix q = qr.householderQ() * Matrix::Identity(a.rows(), k);
  Factors out;
  if (!left) {
    out.left = q;
    out.right.resize(2 * k, dr);
    for (Index s = 0; s < 2; ++s) out.right.middleRows(s * k, k) = rmat.block(0, s * dr, k, dr);
  } else {
    out.left = rmat.topRows(k).adjoint();
    out.right.resize(2 * k, dr);
    for (Index s = 0; s < 2; ++s) out.right.middleRows(s * k, k) = q.middleRows(s * dr, dr).adjoint();
  }
  out.discarded = std::max(total - kept, 0.0) / std::max(total, 1e-300);
  return out;
}

double two_site_update(Matrix& lower, Matrix& higher, std::uint64_t a, std::uint64_t b, const Matrix& gate,
                       std::uint64_t bond_dim, Weight weight) {
  if (a + 1 != b && b + 1 != a) return 0.0;
  KQ_CHECK(gate.rows() >= 4 && gate.cols() >= 4, "Matrix index out of bounds.");
  const Index dl = lower.rows() / 2, chi = lower.cols(), dr = higher.cols();
  KQ_CHECK(higher.rows() >= 2 * chi, "Matrix slicing out of bounds.");
  Complex g[4][4];
  for (int p = 0; p < 4; ++p) {
    for (int q = 0; q < 4; ++q) g[p][q] = a < b ? gate(p, q) : gate(swapped(p), swapped(q));
  }

  // All four block products A_s * B_t at once: [A_0; A_1] * [B_0 | B_1].
  Matrix bcat(chi, 2 * dr);
  bcat.leftCols(dr) = higher.topRows(chi);
  bcat.rightCols(dr) = higher.middleRows(chi, chi);
  Matrix prod;
  product_into(prod, lower, bcat, dl >= 16 && chi >= 64 && dr >= 16);

  Matrix theta(2 * dl, 2 * dr);
  for (int p = 0; p < 4; ++p) {
    auto out = theta.block((p / 2) * dl, (p % 2) * dr, dl, dr);
    out = g[p][0] * prod.block(0, 0, dl, dr);
    for (int q = 1; q < 4; ++q) {
      if (g[p][q] == Complex(0.0, 0.0)) continue;
      out += g[p][q] * prod.block((q / 2) * dl, (q % 2) * dr, dl, dr);
    }
  }
  Factors f = mps_svd_truncation_enabled() ? truncated_svd(theta, dl, dr, bond_dim, weight)
                                            : legacy_qr(theta, dl, dr, bond_dim, weight);
  lower = std::move(f.left);
  higher = std::move(f.right);
  return f.discarded;
}

bool truncation_mode_from_text(std::optional<std::string_view> text) {
  if (!text) return true;
  std::string mode(settings::trim_unicode(*text));
  for (char& c : mode) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return mode != "legacy" && mode != "qr";
}

bool mps_svd_truncation_enabled() {
  static const bool enabled = [] {
    const auto text = settings::text<"KQ_MPS_TRUNCATION">();
    return truncation_mode_from_text(text ? std::optional<std::string_view>(*text) : std::nullopt);
  }();
  return enabled;
}

}  // namespace kq::mps
