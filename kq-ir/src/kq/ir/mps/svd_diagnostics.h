#pragma once
// The report of one truncated SVD when KQ_MPS_SVD_DEBUG is present (any value): two lines
// on standard error, and for an update that discards more than 1e-6 of the weight three
// dump files in the working directory ("_svd_dbg_meta_{seq}.txt", "_svd_dbg_M_{seq}.bin",
// "_svd_dbg_V_{seq}.bin"). At most 64 dumps per process; the lines go on after that.
#include <cstdint>
#include <span>
#include <string>

#include <Eigen/Core>

#include "kq/ir/circuit/dense_matrix.h"

namespace kq::mps {

/// Everything one truncated SVD knows after its guard (names as in `truncated_svd`).
struct SvdReport {
  const Matrix& theta;
  const Eigen::VectorXd& sigma;  ///< in the order the SVD returned them
  const Matrix& v;               ///< all r right singular vectors
  Eigen::Index dl;
  Eigen::Index dr;
  std::uint64_t bond_dim;
  double tau;
  double total;
  double kept;
  double eps;
  std::span<const Eigen::Index> sel;
  bool stopped_by_tau;
  bool guard;
  const Matrix& left;
  const Matrix& right;
};

/// Writes the two lines and, when eps > 1e-6 and fewer than 64 dumps were written, the
/// three files. File errors are ignored. Safe from several threads at once.
void report_svd(const SvdReport& r);

/// x with `digits` digits after the point in exponent form, the exponent without sign for
/// positive values and without leading zeros: 1.234e-5, 2.500000e0.
std::string exp_text(double x, int digits);

/// The shortest text that reads back as x, positional with ".0" for whole values, exponent
/// form below 1e-4 (not zero) or from 1e16 on: 0.5, 1.0, 1e-7, 2.5e20, NaN, inf.
std::string shortest_text(double x);

}  // namespace kq::mps
