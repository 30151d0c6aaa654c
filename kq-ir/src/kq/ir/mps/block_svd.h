#pragma once
// The thin SVD of a two-site block, checked before use. LAPACK's divide and conquer
// (zgesdd, over the system's optimised BLAS) serves first; a result that fails the checks is
// redone by LAPACK's QR iteration (zgesvd), then by Eigen's two-sided Jacobi. Each of these
// can fail on its own (divide and conquer on blocks with many equal singular values is the
// known case), and a wrong factorisation would silently change the state.
#include <Eigen/Core>

#include "kq/ir/circuit/dense_matrix.h"

namespace kq::mps {

/// Singular values (decreasing) and the right singular vectors (columns x r, r = min of the
/// sizes) of one block.
struct BlockSvd {
  Eigen::VectorXd sigma;
  Matrix v;
};

/// True when (sigma, v) is a sound thin SVD of `theta`: every entry finite, V^H V = I,
/// (Theta V)^H (Theta V) = diag(sigma^2) and Theta V V^H = Theta, each within a small multiple
/// of the machine precision times the block's norm (squared where the quantity is). The
/// three identities are tested on two fixed pseudo-random probe vectors, which costs a few
/// matrix-vector products instead of matrix products; a broken factorisation (NaN vectors,
/// a wrong spectrum, vectors that miss part of the row space) misses them by far more than
/// the tolerance for all but a vanishing set of probes.
bool svd_is_sound(const Matrix& theta, const Eigen::VectorXd& sigma, const Matrix& v);

/// The checked thin SVD of a finite, non-empty `theta`. Stops the call with "the SVD of a
/// {rows}x{cols} block failed its checks in every method" when no method passes.
BlockSvd checked_svd(const Matrix& theta);

/// Thin QR without pivoting by LAPACK (zgeqrf, zungqr): a = q r with q (rows x k)
/// orthonormal columns and r (k x cols) upper triangular, k = min(rows, cols). Falls back to
/// Eigen's Householder QR if LAPACK reports a failure.
void thin_qr(const Matrix& a, Matrix& q, Matrix& r);

/// Which method produced the last result on this thread: 0 divide and conquer, 1 QR
/// iteration, 2 Jacobi (for tests).
int last_svd_method();

}  // namespace kq::mps
