#pragma once
// The dense complex matrix of the circuit model: gate matrices, `Unitary` payloads and
// the pieces of a circuit unitary. Storage is column-major (entry (r, c) at r + c * rows).
#include <complex>
#include <vector>

#include <Eigen/Core>

namespace kq {

using Complex = std::complex<double>;

/// Dense complex matrix, column-major.
using Matrix = Eigen::MatrixXcd;

/// A matrix as a list of rows, row 0 first.
using RowList = std::vector<std::vector<Complex>>;

/// Kronecker product A (x) B: entry (i*rB + k, j*cB + l) = A(i, j) * B(k, l), the product
/// formed as (Re b Re a - Im b Im a) + i (Re b Im a + Im b Re a).
Matrix kronecker_product(const Matrix& a, const Matrix& b);

}  // namespace kq
