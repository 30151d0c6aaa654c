#include "kq/ir/mps/block_svd.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

// LAPACKE's complex type is ours, so matrices pass without copies of another type.
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>

#include <Eigen/SVD>

#include "kq/ir/base/failure.h"
#include "kq/ir/mps/two_site_update.h"

namespace kq::mps {
namespace {

using Index = Eigen::Index;

thread_local int t_last_method = 0;

// LAPACK's thin SVD: `job` 'D' for divide and conquer, 'Q' for QR iteration. False when
// LAPACK reports a failure.
bool lapack_svd(const Matrix& theta, char job, Eigen::VectorXd& sigma, Matrix& v) {
  const Index rows = theta.rows(), cols = theta.cols(), r = std::min(rows, cols);
  Matrix a = theta;  // overwritten by LAPACK
  Matrix u(rows, r), vt(r, cols);
  sigma.resize(r);
  lapack_int info = 0;
  if (job == 'D') {
    info = LAPACKE_zgesdd(LAPACK_COL_MAJOR, 'S', static_cast<lapack_int>(rows), static_cast<lapack_int>(cols),
                          a.data(), static_cast<lapack_int>(rows), sigma.data(), u.data(),
                          static_cast<lapack_int>(rows), vt.data(), static_cast<lapack_int>(r));
  } else {
    std::vector<double> superb(static_cast<std::size_t>(std::max<Index>(r, 1)));
    info = LAPACKE_zgesvd(LAPACK_COL_MAJOR, 'N', 'S', static_cast<lapack_int>(rows), static_cast<lapack_int>(cols),
                          a.data(), static_cast<lapack_int>(rows), sigma.data(), nullptr, 1, vt.data(),
                          static_cast<lapack_int>(r), superb.data());
  }
  if (info != 0) return false;
  v = vt.adjoint();
  return true;
}

// Largest modulus of A - I for a square A.
double off_identity(const Matrix& a) {
  double worst = 0.0;
  for (Index j = 0; j < a.cols(); ++j) {
    for (Index i = 0; i < a.rows(); ++i) worst = std::max(worst, std::abs(a(i, j) - (i == j ? 1.0 : 0.0)));
  }
  return worst;
}

}  // namespace

bool svd_is_sound(const Matrix& theta, const Eigen::VectorXd& sigma, const Matrix& v, const Matrix& w) {
  const Index rows = theta.rows(), cols = theta.cols(), r = std::min(rows, cols);
  if (sigma.size() != r || v.rows() != cols || v.cols() != r || w.rows() != rows || w.cols() != r) return false;
  if (!sigma.allFinite() || !v.allFinite() || !w.allFinite()) return false;
  // Rounding in these products grows with the inner size; 64 r eps leaves room for it and
  // is still eight orders below the weights a truncation is about.
  const double eps = std::numeric_limits<double>::epsilon();
  const double tol = 64.0 * static_cast<double>(std::max<Index>(r, 4)) * eps;
  const double norm_sq = theta.squaredNorm();
  Matrix gram;
  product_into(gram, v.adjoint(), v, r >= 64);
  if (off_identity(gram) > tol) return false;
  product_into(gram, w.adjoint(), w, r >= 64);
  for (Index j = 0; j < r; ++j) {
    for (Index i = 0; i < r; ++i) {
      const std::complex<double> want = i == j ? std::complex<double>(sigma[i] * sigma[i], 0.0) : 0.0;
      if (std::abs(gram(i, j) - want) > tol * norm_sq) return false;
    }
  }
  // With V square and orthonormal, V V^H = I and the block is reproduced to the same
  // tolerance; a wide block needs the residual itself.
  if (cols > rows) {
    Matrix back;
    product_into(back, w, v.adjoint(), cols >= 64);
    if ((back - theta).norm() > tol * std::sqrt(norm_sq)) return false;
  }
  return true;
}

BlockSvd checked_svd(const Matrix& theta) {
  const Index r = std::min(theta.rows(), theta.cols());
  BlockSvd out;
  for (int method = 0; method < 3; ++method) {
    bool ok = true;
    if (method < 2) {
      ok = lapack_svd(theta, method == 0 ? 'D' : 'Q', out.sigma, out.v);
    } else {
      Eigen::JacobiSVD<Matrix> svd(theta, Eigen::ComputeThinV);
      out.sigma = svd.singularValues();
      out.v = svd.matrixV();
    }
    if (!ok) continue;
    product_into(out.w, theta, out.v, r >= 64);
    if (svd_is_sound(theta, out.sigma, out.v, out.w)) {
      t_last_method = method;
      return out;
    }
  }
  stopf("the SVD of a {}x{} block failed its checks in every method", theta.rows(), theta.cols());
}

int last_svd_method() { return t_last_method; }

}  // namespace kq::mps
