#include "kq/ir/state/shot_sampler.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/rng.h"
#include "kq/ir/state/probability_table.h"

namespace kq {
namespace {

// Draws sorted at a time: 8 MiB of 53-bit draws.
constexpr std::uint64_t kBatch = std::uint64_t{1} << 20;

// Sorts the draws v[0 .. size) (each below 2^53, uniformly random) ascending, using
// `scratch` of `size` entries. Two passes of 11-bit digits order them by their top 22 bits;
// draws that share those (a handful in a batch, since a batch holds at most 2^20 draws) are
// then put in order by one insertion pass. Sorting the integers orders the draws exactly as
// sorting their doubles would: u * 2^-53 * total is monotonic in u.
void sort_draws(std::uint64_t* v, std::uint64_t* scratch, std::size_t size) {
  constexpr unsigned kBits = 11, kLow = 53 - 2 * kBits;
  constexpr std::size_t kDigits = std::size_t{1} << kBits;
  if (size < 4 * kDigits) {
    std::sort(v, v + size);
    return;
  }
  std::vector<std::size_t> offset(2 * kDigits, 0);
  for (std::size_t i = 0; i < size; ++i) {
    ++offset[(v[i] >> kLow) & (kDigits - 1)];
    ++offset[kDigits + (v[i] >> (kLow + kBits))];
  }
  std::uint64_t *from = v, *to = scratch;
  for (unsigned p = 0; p < 2; ++p, std::swap(from, to)) {
    std::size_t* at = offset.data() + p * kDigits;
    const unsigned shift = kLow + p * kBits;
    std::size_t start = 0;
    for (std::size_t d = 0; d < kDigits; ++d) start += std::exchange(at[d], start);
    for (std::size_t i = 0; i < size; ++i) to[at[(from[i] >> shift) & (kDigits - 1)]++] = from[i];
  }
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint64_t x = v[i];
    std::size_t j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

// Adds the ascending outcomes of one batch into the ascending outcomes so far.
void merge_outcomes(std::vector<OutcomeCount>& into, const std::vector<OutcomeCount>& batch,
                    std::vector<OutcomeCount>& scratch) {
  scratch.clear();
  scratch.reserve(into.size() + batch.size());
  auto a = into.cbegin();
  auto b = batch.cbegin();
  while (a != into.cend() && b != batch.cend()) {
    if (a->index < b->index) scratch.push_back(*a++);
    else if (b->index < a->index) scratch.push_back(*b++);
    else scratch.push_back({a->index, (a++)->count + (b++)->count});
  }
  scratch.insert(scratch.end(), a, into.cend());
  scratch.insert(scratch.end(), b, batch.cend());
  into.swap(scratch);
}

}  // namespace

std::expected<void, Error> check_running_sums(unsigned n) {
  // The running sums need one more double per entry than the table has entries: refuse
  // them as the state itself would be refused.
  return check_dense_allocation(n, ((std::uint64_t{1} << n) + 1) * sizeof(double), "sampling table");
}

std::expected<OutcomeCounts, Error> count_shot_outcomes(std::span<const std::complex<double>> amplitudes, unsigned n,
                                                        std::uint64_t shots, std::uint64_t seed) {
  KQ_CHECK(n < 64 && amplitudes.size() == (std::uint64_t{1} << n), "{} amplitudes for {} qubits", amplitudes.size(),
           n);
  if (shots == 0) return OutcomeCounts{n, {}};
  if (auto fits = check_running_sums(n); !fits) return std::unexpected(std::move(fits.error()));
  const std::uint64_t len = amplitudes.size();
  std::vector<double> sums(len + 1);
  sums[0] = 0.0;
  for (std::uint64_t i = 0; i < len; ++i) {
    const double re = amplitudes[i].real(), im = amplitudes[i].imag();
    const double p = im * im + re * re;
    sums[i + 1] = sums[i] + p;
  }
  return count_running_sum_outcomes(sums, n, shots, seed);
}

std::expected<ShotHistogram, Error> sample_shots(std::span<const std::complex<double>> amplitudes, unsigned n,
                                                 std::uint64_t shots, std::uint64_t seed) {
  auto counts = count_shot_outcomes(amplitudes, n, shots, seed);
  if (!counts) return std::unexpected(std::move(counts.error()));
  return histogram_of(*counts);
}

std::expected<ShotHistogram, Error> sample_running_sums(std::span<const double> sums, unsigned n,
                                                        std::uint64_t shots, std::uint64_t seed) {
  auto counts = count_running_sum_outcomes(sums, n, shots, seed);
  if (!counts) return std::unexpected(std::move(counts.error()));
  return histogram_of(*counts);
}

std::expected<OutcomeCounts, Error> count_running_sum_outcomes(std::span<const double> sums, unsigned n,
                                                               std::uint64_t shots, std::uint64_t seed) {
  KQ_CHECK(n < 64 && sums.size() == (std::uint64_t{1} << n) + 1, "{} running sums for {} qubits", sums.size(), n);
  OutcomeCounts out{n, {}};
  if (shots == 0) return out;
  const std::uint64_t len = sums.size() - 1;
  const double total = sums[len];
  if (auto refused = sampling_refusal(total)) return fail(ErrorKind::Value, *refused);
  // Draws are taken in batches in stream order, sorted and matched against the sums in one
  // forward walk: the outcomes a search per draw would give, with few cache misses, and
  // each run of equal outcomes is counted once.
  ChaCha12Rng rng(seed);
  InterruptPoll poll(4096);
  const std::size_t buffer = static_cast<std::size_t>(std::min(shots, kBatch));
  std::vector<std::uint64_t> bits(buffer), scratch_bits(buffer);
  std::vector<OutcomeCount> runs, scratch;
  runs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(buffer, len)));
  for (std::uint64_t done = 0; done < shots;) {
    const auto batch = static_cast<std::size_t>(std::min(kBatch, shots - done));
    for (std::size_t k = 0; k < batch; ++k) {
      if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
      bits[k] = rng.next_u64() >> 11;
    }
    sort_draws(bits.data(), scratch_bits.data(), batch);
    const auto draw = [&](std::size_t k) { return static_cast<double>(bits[k]) * 0x1p-53 * total; };
    runs.clear();
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < batch;) {
      at = drawn_index_from(sums, at, draw(k));
      std::uint64_t run = 1;
      while (k + run < batch && (at == len - 1 || draw(k + run) < sums[at + 1])) ++run;
      runs.push_back({at, run});
      k += run;
    }
    if (out.entries.empty()) out.entries.swap(runs);
    else merge_outcomes(out.entries, runs, scratch);
    done += batch;
  }
  return out;
}

}  // namespace kq
