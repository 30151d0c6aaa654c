#include "kq/ir/state/shot_sampler.h"

#include <algorithm>
#include <vector>

#include "kq/ir/base/bitstring.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/rng.h"
#include "kq/ir/state/probability_table.h"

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
  if (auto refused = sampling_refusal(total)) return fail(ErrorKind::Value, *refused);
  ChaCha12Rng rng(seed);
  InterruptPoll poll(4096);
  for (std::uint64_t s = 0; s < shots; ++s) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    const double u = static_cast<double>(rng.next_u64() >> 11) * 0x1p-53 * total;
    ++counts[format_bitstring(drawn_index(sums, u), 0, n)];
  }
  return counts;
}

}  // namespace kq
