#include "kq/ir/state/shot_sampler.h"

#include <algorithm>
#include <vector>

#include "kq/ir/base/bitstring.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/rng.h"

namespace kq {

std::expected<ShotHistogram, Error> sample_shots(std::span<const std::complex<double>> amplitudes, unsigned n,
                                                   std::uint64_t shots, std::uint64_t seed) {
  KQ_CHECK(n < 64 && amplitudes.size() == (std::uint64_t{1} << n), "{} amplitudes for {} qubits", amplitudes.size(),
           n);
  ShotHistogram counts;
  if (shots == 0) return counts;
  // The running sums need one more double per amplitude than the state has amplitudes:
  // refuse them as the state itself would be refused.
  const std::uint64_t len = amplitudes.size();
  if (auto fits = check_dense_allocation(n, (len + 1) * sizeof(double), "sampling table"); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  std::vector<double> sums(len + 1);
  sums[0] = 0.0;
  for (std::uint64_t i = 0; i < len; ++i) {
    const double re = amplitudes[i].real(), im = amplitudes[i].imag();
    const double p = im * im + re * re;
    sums[i + 1] = sums[i] + p;
  }
  const double total = sums[len];
  ChaCha12Rng rng(seed);
  for (std::uint64_t s = 0; s < shots; ++s) {
    const double u = static_cast<double>(rng.next_u64() >> 11) * 0x1p-53 * total;
    // upper_bound finds the first sum above u; the one before it is the largest <= u.
    // sums[0] = 0 <= u always, except for a NaN u, which lands on the last state.
    const auto above = std::upper_bound(sums.begin(), sums.end(), u);
    std::uint64_t k = above == sums.begin() ? len : static_cast<std::uint64_t>(above - sums.begin()) - 1;
    k = std::min(k, len - 1);
    ++counts[format_bitstring(k, 0, n)];
  }
  return counts;
}

}  // namespace kq
