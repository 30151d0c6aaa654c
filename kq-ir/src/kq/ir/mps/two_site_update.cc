#include "kq/ir/mps/two_site_update.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include <Eigen/QR>
#include <Eigen/SVD>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/base/settings.h"
#include "kq/ir/mps/svd_diagnostics.h"

namespace kq::mps {
namespace {

using Index = Eigen::Index;

// Up to this many singular values the two-sided Jacobi SVD is faster than divide and
// conquer (measured on complex matrices: from 16 on, Jacobi is several times slower).
constexpr Index kJacobiMax = 8;

// Local index with its two bits exchanged: the gate conjugated by SWAP.
constexpr int swapped(int p) { return p == 1 ? 2 : p == 2 ? 1 : p; }

// Factors from the products w = Theta * V(:, sel[i]) (column i of `w`).
Split factors_from_products(const Matrix& w, const Matrix& v, Index dr, std::span<const Index> sel) {
  const Index k = static_cast<Index>(sel.size());
  Split out{Matrix::Zero(w.rows(), k), Matrix::Zero(2 * k, dr), 0.0};
  for (Index i = 0; i < k; ++i) {
    const double m = w.col(i).squaredNorm();
    out.kept += m;
    if (!(m > 0.0)) continue;
    const double t = std::sqrt(m);
    out.left.col(i) = w.col(i) * (1.0 / t);
    for (Index s = 0; s < 2; ++s) {
      out.right.row(s * k + i) = t * v.col(sel[i]).segment(s * dr, dr).conjugate().transpose();
    }
  }
  return out;
}

// Theta * V(:, sel), one product over the gathered columns.
Matrix products_for(const Matrix& theta, const Matrix& v, std::span<const Index> sel) {
  Matrix vs(v.rows(), static_cast<Index>(sel.size()));
  for (Index i = 0; i < vs.cols(); ++i) vs.col(i) = v.col(sel[i]);
  Matrix w;
  product_into(w, theta, vs, vs.cols() >= 64);
  return w;
}

// The factors of a Theta holding a NaN or infinity: one column of NaN, so that the
// read-outs see the state is broken; the weight NaN is ignored by the telemetry.
Factors broken_factors(Index rows, Index dr) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {Matrix::Constant(rows, 1, Complex(nan, nan)), Matrix::Constant(2, dr, Complex(nan, nan)), nan};
}

template <class Svd>
std::pair<Eigen::VectorXd, Matrix> thin_svd(const Matrix& theta) {
  Svd svd(theta, Eigen::ComputeThinV);
  return {svd.singularValues(), svd.matrixV()};
}

}  // namespace

void product_into(Matrix& out, const Matrix& a, const Matrix& b, bool parallel) {
  out.resize(a.rows(), b.cols());
  const int workers = pool::worker_count();
  const Index cols = b.cols();
  if (!parallel || workers < 2 || pool::in_worker() || cols < 32) {
    out.noalias() = a * b;
    return;
  }
  const Index chunks = std::min<Index>(workers, cols / 16);
  const Index width = (cols + chunks - 1) / chunks;
  pool::parallel_for(0, static_cast<std::uint64_t>(chunks), [&](std::uint64_t c) {
    const Index begin = static_cast<Index>(c) * width;
    const Index len = std::min(width, cols - begin);
    if (len > 0) out.middleCols(begin, len).noalias() = a * b.middleCols(begin, len);
  });
}

std::vector<Index> sort_by_decreasing_modulus(const Eigen::VectorXd& values) {
  std::vector<Index> order(static_cast<std::size_t>(values.size()));
  std::iota(order.begin(), order.end(), Index{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](Index x, Index y) { return std::abs(values[x]) > std::abs(values[y]); });
  return order;
}

Split split_from_right_vectors(const Matrix& theta, const Matrix& v, Index, Index dr, std::span<const Index> sel) {
  return factors_from_products(products_for(theta, v, sel), v, dr, sel);
}

Factors truncated_svd(const Matrix& theta, Index dl, Index dr, std::uint64_t bond_dim) {
  const Index rows = 2 * dl, cols = 2 * dr, r = std::min(rows, cols);
  if (!theta.allFinite()) return broken_factors(rows, dr);
  auto [sigma, v] = r > kJacobiMax ? thin_svd<Eigen::BDCSVD<Matrix>>(theta) : thin_svd<Eigen::JacobiSVD<Matrix>>(theta);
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
  Split split = split_from_right_vectors(theta, v, dl, dr, sel);

  // Values the SVD reports as tiny may still carry weight when Theta is ill-conditioned:
  // re-select by the weight each right vector actually carries.
  bool guard = false;
  if (stopped_by_tau && k < r && total - split.kept > 1e-12 * total) {
    guard = true;
    Matrix w;
    product_into(w, theta, v, r >= 64);
    std::vector<std::pair<Index, double>> measured(static_cast<std::size_t>(r));
    for (Index j = 0; j < r; ++j) measured[j] = {j, w.col(j).squaredNorm()};
    std::stable_sort(measured.begin(), measured.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<Index> again;
    for (const auto& [j, m] : measured) {
      if (std::sqrt(m) <= tau || static_cast<std::uint64_t>(again.size()) >= bond_dim) break;
      again.push_back(j);
    }
    if (again.empty()) again.push_back(measured.front().first);
    if (again != sel) {
      sel = std::move(again);
      Matrix ws(rows, static_cast<Index>(sel.size()));
      for (Index i = 0; i < ws.cols(); ++i) ws.col(i) = w.col(sel[i]);
      split = factors_from_products(ws, v, dr, sel);
    }
  }
  const double discarded = std::min(1.0, std::max(0.0, (total - split.kept) / total));
  if (settings::flag<"KQ_MPS_SVD_DEBUG">()) {
    report_svd({theta, sigma, v, dl, dr, bond_dim, tau, total, split.kept, discarded, sel, stopped_by_tau, guard,
                split.left, split.right});
  }
  return {std::move(split.left), std::move(split.right), discarded};
}

Factors legacy_qr(const Matrix& theta, Index dl, Index dr, std::uint64_t bond_dim) {
  const Index rows = 2 * dl, cols = 2 * dr, r = std::min(rows, cols);
  Eigen::HouseholderQR<Matrix> qr(theta);
  const Matrix rmat = qr.matrixQR().topRows(r).triangularView<Eigen::Upper>();
  std::vector<double> weight(static_cast<std::size_t>(r));
  for (Index i = 0; i < r; ++i) weight[i] = rmat.row(i).squaredNorm();
  const Index k0 = std::min<Index>(r, static_cast<Index>(std::min<std::uint64_t>(bond_dim, r)));
  Index k = 1;
  if (k0 > 0) {
    double head = 0.0;
    for (Index i = 0; i < k0; ++i) head += weight[i];
    const double x = 1e-12 * std::max(std::sqrt(head), 1e-300);
    for (Index i = k0 - 1; i >= 0; --i) {
      if (weight[i] > x * x) {
        k = i + 1;
        break;
      }
    }
  }
  double kept = 0.0, total = 0.0;
  for (Index i = 0; i < r; ++i) (i < k ? kept : total) += weight[i];
  total += kept;
  Factors out;
  out.left = qr.householderQ() * Matrix::Identity(rows, k);
  out.right.resize(2 * k, dr);
  for (Index s = 0; s < 2; ++s) out.right.middleRows(s * k, k) = rmat.block(0, s * dr, k, dr);
  out.discarded = std::max(total - kept, 0.0) / std::max(total, 1e-300);
  return out;
}

double two_site_update(Matrix& lower, Matrix& higher, std::uint64_t a, std::uint64_t b, const Matrix& gate,
                       std::uint64_t bond_dim) {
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
  Factors f = mps_svd_truncation_enabled() ? truncated_svd(theta, dl, dr, bond_dim) : legacy_qr(theta, dl, dr, bond_dim);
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
