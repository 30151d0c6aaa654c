#include "kq/ir/mps/block_svd.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

// LAPACKE's complex type is ours, so matrices pass without copies of another type.
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>

#include <Eigen/QR>
#include <Eigen/SVD>

#include "kq/ir/base/failure.h"
#include "kq/ir/mps/blas_lock.h"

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
  const auto lock = blas_lock();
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

// Two probe columns of fixed pseudo-random entries in [-1, 1] + i[-1, 1] (a 64-bit LCG), the
// same on every call.
Matrix probes(Index n) {
  Matrix x(n, 2);
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1.0p-52 - 1.0;
  };
  for (Index j = 0; j < 2; ++j) {
    for (Index i = 0; i < n; ++i) x(i, j) = {next(), next()};
  }
  return x;
}

}  // namespace

bool svd_is_sound(const Matrix& theta, const Eigen::VectorXd& sigma, const Matrix& v) {
  const Index rows = theta.rows(), cols = theta.cols(), r = std::min(rows, cols);
  if (sigma.size() != r || v.rows() != cols || v.cols() != r) return false;
  if (!sigma.allFinite() || !v.allFinite()) return false;
  // Rounding in these products grows with the inner size; 64 r eps leaves room for it and
  // is still eight orders below the weights a truncation is about.
  const double eps = std::numeric_limits<double>::epsilon();
  const double tol = 64.0 * static_cast<double>(std::max<Index>(r, 4)) * eps;
  const double norm = theta.norm();
  // V^H V x = x.
  const Matrix x = probes(r);
  const Matrix vx = v * x;
  if ((v.adjoint() * vx - x).norm() > tol * x.norm()) return false;
  // (Theta V)^H (Theta V) x = sigma^2 x.
  const Matrix tvx = theta * vx;
  Matrix want = x;
  for (Index i = 0; i < r; ++i) want.row(i) *= sigma[i] * sigma[i];
  if ((v.adjoint() * (theta.adjoint() * tvx) - want).norm() > tol * norm * norm * x.norm()) return false;
  // Theta V V^H p = Theta p.
  const Matrix p = probes(cols);
  if ((theta * (v * (v.adjoint() * p)) - theta * p).norm() > tol * norm * p.norm()) return false;
  return true;
}

BlockSvd checked_svd(const Matrix& theta) {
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
    if (ok && svd_is_sound(theta, out.sigma, out.v)) {
      t_last_method = method;
      return out;
    }
  }
  stopf("the SVD of a {}x{} block failed its checks in every method", theta.rows(), theta.cols());
}

void thin_qr(const Matrix& a, Matrix& q, Matrix& r) {
  const Index rows = a.rows(), cols = a.cols(), k = std::min(rows, cols);
  q = a;
  std::vector<std::complex<double>> tau(static_cast<std::size_t>(std::max<Index>(k, 1)));
  auto lock = blas_lock();
  bool ok = k == 0 || LAPACKE_zgeqrf(LAPACK_COL_MAJOR, static_cast<lapack_int>(rows), static_cast<lapack_int>(cols),
                                     q.data(), static_cast<lapack_int>(rows), tau.data()) == 0;
  if (ok) {
    r = q.topRows(k).triangularView<Eigen::Upper>();
    q.conservativeResize(rows, k);
    ok = k == 0 || LAPACKE_zungqr(LAPACK_COL_MAJOR, static_cast<lapack_int>(rows), static_cast<lapack_int>(k),
                                  static_cast<lapack_int>(k), q.data(), static_cast<lapack_int>(rows), tau.data()) == 0;
  }
  lock.unlock();
  if (!ok) {
    Eigen::HouseholderQR<Matrix> qr(a);
    r = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>();
    q = qr.householderQ() * Matrix::Identity(rows, k);
  }
}

int last_svd_method() { return t_last_method; }

}  // namespace kq::mps
