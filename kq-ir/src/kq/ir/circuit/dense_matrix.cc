/*
 * Builds A (x) B by writing each product of an A entry and a B entry into block (i, j) of a
 * zero-filled (rA*rB) x (cA*cB) result.
 */
#include "kq/ir/circuit/dense_matrix.h"

namespace kq {

Matrix kronecker_product(const Matrix& a, const Matrix& b) {
  const Eigen::Index ra = a.rows(), ca = a.cols(), rb = b.rows(), cb = b.cols();
  Matrix out = Matrix::Zero(ra * rb, ca * cb);
  for (Eigen::Index i = 0; i < ra; ++i) {
    for (Eigen::Index j = 0; j < ca; ++j) {
      const Complex x = a(i, j);
      for (Eigen::Index k = 0; k < rb; ++k) {
        for (Eigen::Index l = 0; l < cb; ++l) {
          const Complex y = b(k, l);
          // For 2x2 inputs, a(1,0)*b(0,1) lands at row 1*2+0=2, column 0*2+1=1.
          out(i * rb + k, j * cb + l) =
              Complex(y.real() * x.real() - y.imag() * x.imag(), y.real() * x.imag() + y.imag() * x.real());
        }
      }
    }
  }
  return out;
}

}  // namespace kq
