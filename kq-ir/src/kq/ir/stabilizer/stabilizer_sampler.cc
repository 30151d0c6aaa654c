#include "kq/ir/stabilizer/stabilizer_sampler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/base/rng.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/stabilizer/stabilizer_tableau.h"

namespace kq::stabilizer {
namespace {

// Fills `key` with one shot's outcomes; `set` holds the outcome bits (K bits at most).
void run_shot(const MeasurementRecords& mr, std::uint64_t seed, std::string& key,
              std::array<std::uint64_t, kTableauMaxQubits / 64>& set) {
  ChaCha12Rng rng(seed);
  const std::size_t words = mr.mask_stride;
  std::fill_n(set.begin(), words, 0);
  const std::size_t n = mr.records.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& rec = mr.records[i];
    std::uint64_t bit;
    if (rec.random) {
      bit = rng.next_u32() >> 31;
      set[rec.outcome_index / 64] |= bit << (rec.outcome_index % 64);
    } else {
      bit = rec.fixed;
      const std::uint64_t* mask = mr.masks.data() + i * words;
      for (std::uint32_t w = 0; w < rec.mask_words; ++w) bit ^= std::popcount(mask[w] & set[w]) & 1;
    }
    key[i] = static_cast<char>('0' + bit);
  }
}

void count_shots(ShotHistogram& counts, const MeasurementRecords& records, std::uint64_t base, std::uint64_t begin,
                 std::uint64_t end, void (*shot)(const MeasurementRecords&, std::uint64_t, std::string&,
                                                 std::array<std::uint64_t, kTableauMaxQubits / 64>&)) {
  // At most 2^K distinct keys: room for them up front instead of rehashing as they come.
  const std::uint64_t distinct = records.random_count < 20 ? std::uint64_t{1} << records.random_count : 1u << 20;
  counts.reserve(counts.size() + std::min(end - begin, distinct));
  std::string key(records.records.size(), '0');
  std::array<std::uint64_t, kTableauMaxQubits / 64> set{};
  for (std::uint64_t s = begin; s < end; ++s) {
    shot(records, base + s, key, set);
    ++counts[key];
  }
}

// Parities of the masks with the processor's population count where it has one.
__attribute__((target("avx2,popcnt"), flatten)) void run_shot_popcnt(
    const MeasurementRecords& mr, std::uint64_t seed, std::string& key,
    std::array<std::uint64_t, kTableauMaxQubits / 64>& set) {
  run_shot(mr, seed, key, set);
}

}  // namespace

void sample_shots_into_counts(ShotHistogram& counts, const MeasurementRecords& records, std::uint64_t base,
                              std::uint64_t begin, std::uint64_t end) {
  count_shots(counts, records, base, begin, end, simd_enabled() ? &run_shot_popcnt : &run_shot);
}

void merge_shot_counts(ShotHistogram& into, ShotHistogram&& from) {
  if (into.size() < from.size()) std::swap(into, from);
  // Nodes move over without copying their keys; a key already present only adds its count.
  while (!from.empty()) {
    auto moved = into.insert(from.extract(from.begin()));
    if (!moved.inserted) moved.position->second += moved.node.mapped();
  }
}

}  // namespace kq::stabilizer

namespace kq {

std::expected<ShotHistogram, Error> StabilizerTableau::sample(std::uint64_t shots,
                                                               std::optional<std::uint64_t> seed) const {
  ShotHistogram total;
  if (shots == 0) return total;
  const std::uint64_t base = seed ? *seed : thread_rng().next_u64();
  const stabilizer::MeasurementRecords records = stabilizer::measure_all(*this);
  // Pieces of a few milliseconds each, handed out a round at a time; the host's stop check
  // runs on this thread between rounds.
  const std::uint64_t workers = static_cast<std::uint64_t>(pool::worker_count());
  const std::uint64_t piece_cap = std::max<std::uint64_t>(16, (std::uint64_t{1} << 20) / (n_ + 8));
  const std::uint64_t piece = std::clamp<std::uint64_t>((shots + workers - 1) / workers, 1, piece_cap);
  std::vector<ShotHistogram> partial(workers);
  InterruptPoll poll;
  for (std::uint64_t first = 0; first < shots;) {
    const std::uint64_t round = std::min(shots - first, workers * piece);
    // Shot s draws from seed base + s, so the split only balances the load.
    pool::for_each_range(round, piece, [&](std::uint64_t lo, std::uint64_t hi) {
      stabilizer::sample_shots_into_counts(partial[lo / piece], records, base, first + lo, first + hi);
    });
    first += round;
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
  }
  for (auto& h : partial) stabilizer::merge_shot_counts(total, std::move(h));
  return total;
}

}  // namespace kq
