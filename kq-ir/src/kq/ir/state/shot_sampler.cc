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
namespace {

// Draws sorted at a time: 8 MiB of doubles.
constexpr std::uint64_t kBatch = std::uint64_t{1} << 20;

}  // namespace

std::expected<void, Error> check_running_sums(unsigned n) {
  // The running sums need one more double per entry than the table has entries: refuse
  // them as the state itself would be refused.
  return check_dense_allocation(n, ((std::uint64_t{1} << n) + 1) * sizeof(double), "sampling table");
}

std::expected<ShotHistogram, Error> sample_shots(std::span<const std::complex<double>> amplitudes, unsigned n,
                                                   std::uint64_t shots, std::uint64_t seed) {
  KQ_CHECK(n < 64 && amplitudes.size() == (std::uint64_t{1} << n), "{} amplitudes for {} qubits", amplitudes.size(),
           n);
  if (shots == 0) return ShotHistogram{};
  if (auto fits = check_running_sums(n); !fits) return std::unexpected(std::move(fits.error()));
  const std::uint64_t len = amplitudes.size();
  std::vector<double> sums(len + 1);
  sums[0] = 0.0;
  for (std::uint64_t i = 0; i < len; ++i) {
    const double re = amplitudes[i].real(), im = amplitudes[i].imag();
    const double p = im * im + re * re;
    sums[i + 1] = sums[i] + p;
  }
  return sample_running_sums(sums, n, shots, seed);
}

std::expected<ShotHistogram, Error> sample_running_sums(std::span<const double> sums, unsigned n,
                                                        std::uint64_t shots, std::uint64_t seed) {
  KQ_CHECK(n < 64 && sums.size() == (std::uint64_t{1} << n) + 1, "{} running sums for {} qubits", sums.size(), n);
  ShotHistogram counts;
  if (shots == 0) return counts;
  const std::uint64_t len = sums.size() - 1;
  const double total = sums[len];
  if (auto refused = sampling_refusal(total)) return fail(ErrorKind::Value, *refused);
  // Draws are taken in batches in stream order, sorted and matched against the sums in one
  // forward walk: the outcomes a search per draw would give, with few cache misses, and
  // each run of equal outcomes is formatted and counted once.
  ChaCha12Rng rng(seed);
  InterruptPoll poll(4096);
  std::vector<double> draws(std::min(shots, kBatch));
  counts.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(draws.size(), len)));
  for (std::uint64_t done = 0; done < shots;) {
    const std::uint64_t batch = std::min(kBatch, shots - done);
    for (std::uint64_t k = 0; k < batch; ++k) {
      if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
      draws[k] = static_cast<double>(rng.next_u64() >> 11) * 0x1p-53 * total;
    }
    std::sort(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(batch));
    std::uint64_t at = 0;
    for (std::uint64_t k = 0; k < batch;) {
      at = drawn_index_from(sums, at, draws[k]);
      std::uint64_t run = 1;
      while (k + run < batch && (at == len - 1 || draws[k + run] < sums[at + 1])) ++run;
      counts[format_bitstring(at, 0, n)] += run;
      k += run;
    }
    done += batch;
  }
  return counts;
}

}  // namespace kq
