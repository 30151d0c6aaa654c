#include "kq/ir/dm/density_matrix_readers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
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

// The eigenvalues of the Hermitian matrix whose lower triangle `a` holds, as Eigen's
// self-adjoint solver finds them (scaled into [-1, 1], Householder reduction to a real
// tridiagonal matrix, implicit QR), with the cubic reduction written out so that it can stop
// between columns. Overwrites `a`.
std::expected<Eigen::VectorXd, Error> hermitian_eigenvalues(Eigen::MatrixXcd& a) {
  const Eigen::Index n = a.rows();
  double scale = 0.0;
  for (Eigen::Index c = 0; c < n; ++c) {
    for (Eigen::Index r = c; r < n; ++r) scale = std::max(scale, std::abs(a(r, c)));
  }
  if (scale == 0.0) scale = 1.0;
  for (Eigen::Index c = 0; c < n; ++c) a.col(c).tail(n - c) /= scale;
  Eigen::VectorXcd work(n);
  InterruptPoll poll;
  for (Eigen::Index i = 0; i + 1 < n; ++i) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    // A = H A H* with H = I - tau v v*, v the column below the diagonal (its first entry 1).
    const Eigen::Index rest = n - i - 1;
    cplx tau;
    double beta;
    a.col(i).tail(rest).makeHouseholderInPlace(tau, beta);
    a(i + 1, i) = 1.0;
    const auto v = a.col(i).tail(rest);
    auto w = work.tail(rest);
    auto corner = a.bottomRightCorner(rest, rest);
    w.noalias() = corner.selfadjointView<Eigen::Lower>() * (std::conj(tau) * v);
    w += (std::conj(tau) * -0.5 * w.dot(v)) * v;
    corner.selfadjointView<Eigen::Lower>().rankUpdate(v, w, -1.0);
    a(i + 1, i) = beta;
  }
  const Eigen::VectorXd diagonal = a.diagonal().real();
  const Eigen::VectorXd subdiagonal = n > 1 ? Eigen::VectorXd(a.diagonal(-1).real()) : Eigen::VectorXd();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver;
  solver.computeFromTridiagonal(diagonal, subdiagonal, Eigen::EigenvaluesOnly);
  return Eigen::VectorXd(solver.eigenvalues() * scale);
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

std::expected<double, Error> von_neumann_entropy(const DensityMatrixState& rho) {
  // The dense copy, and beside it the reduction's vectors: one complex (its work column)
  // and five real ones (diagonal, subdiagonal, the solver's two, the result). A state holds
  // at most 29 qubits, so the sum fits 64 bits.
  const std::uint64_t d = rho.dim();
  const std::uint64_t bytes = d * d * sizeof(cplx) + d * (sizeof(cplx) + 5 * sizeof(double));
  if (auto ok = check_dense_allocation(static_cast<unsigned>(rho.n_qubits), bytes, "entropy() copy of the density matrix");
      !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  Eigen::MatrixXcd m = dense(rho);
  const auto eigenvalues = hermitian_eigenvalues(m);
  if (!eigenvalues) return std::unexpected(eigenvalues.error());
  double s = 0.0;
  for (const double l : *eigenvalues) {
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
