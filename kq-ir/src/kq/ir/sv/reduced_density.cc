#include "kq/ir/sv/reduced_density.h"

#include <algorithm>

#include <Eigen/Core>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scatter_offsets.h"
#include "kq/ir/base/pool.h"

namespace kq::sv {
namespace {

constexpr Eigen::Index kBlockRows = 64;

}  // namespace

std::vector<std::complex<double>> reduced_density_matrix(std::span<const std::complex<double>> amps, unsigned n,
                                                         std::span<const std::uint64_t> keep) {
  KQ_CHECK(n < 64 && amps.size() == (std::uint64_t{1} << n), "{} amplitudes for {} qubits", amps.size(), n);
  const std::vector<std::uint64_t> traced = traced_qubits(keep, n);
  const std::vector<std::uint64_t> ko = scatter_offsets(keep), to = scatter_offsets(traced);
  const auto d = static_cast<Eigen::Index>(ko.size()), t = static_cast<Eigen::Index>(to.size());
  // M(u, w) = a[F(u, w)], gathered column by column (column w is one traced pattern).
  Eigen::MatrixXcd m(d, t);
  pool::parallel_for(
      0, static_cast<std::uint64_t>(t),
      [&](std::uint64_t w) {
        for (Eigen::Index u = 0; u < d; ++u) {
          m(u, static_cast<Eigen::Index>(w)) = amps[ko[static_cast<std::size_t>(u)] | to[w]];
        }
      },
      n >= 16);
  std::vector<std::complex<double>> rho(static_cast<std::size_t>(d * d));
  // Column-major (u, v) at u + v d = u | (v << k): the engine layout of a density matrix.
  Eigen::Map<Eigen::MatrixXcd> out(rho.data(), d, d);
  // rho is Hermitian: each fixed block of rows gets its product up to the diagonal (half
  // the work of M M^dagger, spread over the pool; the blocks do not depend on the worker
  // count), then the upper triangle is mirrored from the lower.
  const Eigen::Index blocks = (d + kBlockRows - 1) / kBlockRows;
  pool::parallel_for(
      0, static_cast<std::uint64_t>(blocks),
      [&](std::uint64_t b) {
        const Eigen::Index r0 = static_cast<Eigen::Index>(b) * kBlockRows;
        const Eigen::Index rows = std::min(kBlockRows, d - r0);
        out.block(r0, 0, rows, r0 + rows).noalias() = m.middleRows(r0, rows) * m.topRows(r0 + rows).adjoint();
      },
      n >= 16);
  for (Eigen::Index c = 1; c < d; ++c) {
    for (Eigen::Index r = 0; r < c; ++r) out(r, c) = std::conj(out(c, r));
  }
  return rho;
}

}  // namespace kq::sv
