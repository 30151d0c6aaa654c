#include "kq/ir/sv/reduced_density.h"

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scatter_offsets.h"
#include "kq/ir/linalg/row_gram.h"

namespace kq::sv {

std::expected<std::vector<std::complex<double>>, Error> reduced_density_matrix(
    std::span<const std::complex<double>> amps, unsigned n, std::span<const std::uint64_t> keep) {
  KQ_CHECK(n < 64 && amps.size() == (std::uint64_t{1} << n), "{} amplitudes for {} qubits", amps.size(), n);
  const std::vector<std::uint64_t> traced = traced_qubits(keep, n);
  const std::vector<std::uint64_t> ko = scatter_offsets(keep), to = scatter_offsets(traced);
  // M(u, w) = a[F(u, w)], gathered straight into the order the product reads.
  linalg::GramInput m(ko.size(), to.size());
  auto filled = m.fill([&](std::uint64_t u, std::uint64_t w) { return amps[ko[u] | to[w]]; }, n >= 16);
  if (!filled) return std::unexpected(std::move(filled.error()));
  // Column-major (u, v) at u + v d = u | (v << k): the engine layout of a density matrix.
  return linalg::row_gram(m, n >= 16);
}

}  // namespace kq::sv
