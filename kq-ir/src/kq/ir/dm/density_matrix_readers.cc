#include "kq/ir/dm/density_matrix_readers.h"

#include <cmath>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scatter_offsets.h"

namespace kq {
namespace {

using cplx = std::complex<double>;

Eigen::MatrixXcd dense(const DensityMatrixState& rho) {
  const auto d = static_cast<Eigen::Index>(rho.dim());
  Eigen::MatrixXcd m(d, d);
  for (Eigen::Index c = 0; c < d; ++c) {
    for (Eigen::Index r = 0; r < d; ++r) {
      m(r, c) = rho.at(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c));
    }
  }
  return m;
}

}  // namespace

DensityMatrixState dm_partial_trace(const DensityMatrixState& rho, std::span<const std::uint64_t> keep) {
  const std::uint64_t n = rho.n_qubits;
  const std::vector<std::uint64_t> traced = traced_qubits(keep, n);
  const std::uint64_t k = keep.size();
  KQ_CHECK(k <= DensityMatrixState::kMaxQubits, "capacity overflow");
  const std::vector<std::uint64_t> ko = scatter_offsets(keep), to = scatter_offsets(traced);
  const std::uint64_t d = ko.size();
  DensityMatrixState out;
  out.n_qubits = k;
  out.data.assign(d * d, cplx{});
  for (std::uint64_t v = 0; v < d; ++v) {
    for (std::uint64_t u = 0; u < d; ++u) {
      cplx sum{};
      for (const std::uint64_t w : to) sum += rho.at(ko[u] | w, ko[v] | w);
      out.data[u | (v << k)] = sum;
    }
  }
  return out;
}

double von_neumann_entropy(const DensityMatrixState& rho) {
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(dense(rho), Eigen::EigenvaluesOnly);
  double s = 0.0;
  for (const double l : solver.eigenvalues()) {
    if (l > 1e-15) s -= l * std::log(l);
  }
  return s;
}

std::vector<cplx> dm_row_major(const DensityMatrixState& rho) {
  const std::uint64_t d = rho.dim();
  std::vector<cplx> out(d * d);
  for (std::uint64_t r = 0; r < d; ++r) {
    for (std::uint64_t c = 0; c < d; ++c) out[r * d + c] = rho.at(r, c);
  }
  return out;
}

}  // namespace kq
