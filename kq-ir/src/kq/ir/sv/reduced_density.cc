#include "kq/ir/sv/reduced_density.h"

#include <Eigen/Core>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scatter_offsets.h"
#include "kq/ir/base/pool.h"

namespace kq::sv {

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
  out.noalias() = m * m.adjoint();
  return rho;
}

}  // namespace kq::sv
