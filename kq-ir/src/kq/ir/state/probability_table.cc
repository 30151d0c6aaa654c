/*
 * Shared steps for samplers holding running sums: a refusal text for totals that cannot be
 * sampled, and two searches for the index i with sums[i] <= r < sums[i+1].
 */
#include "kq/ir/state/probability_table.h"

#include <algorithm>
#include <cmath>

namespace kq {

std::optional<std::string> sampling_refusal(double total) {
  // NaN and infinite totals are tested before zero, so they get the "not finite" message.
  if (!std::isfinite(total)) return "Cannot sample a state whose probabilities are not finite (NaN or infinite amplitudes)";
  if (total == 0.0) return "Cannot sample a state whose probabilities sum to zero";
  return std::nullopt;
}

std::uint64_t drawn_index(std::span<const double> sums, double r) {
  const auto above = std::upper_bound(sums.begin(), sums.end(), r);
  const auto k = static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(above - sums.begin() - 1, 0));
  // upper_bound finds the first sum above r, and the one before it is the largest sum <= r. With
  // sums {0, 0.5, 1} and r = 1, k would be 2, and the cap returns 1.
  return std::min<std::uint64_t>(k, sums.size() - 2);
}

std::uint64_t drawn_index_from(std::span<const double> sums, std::uint64_t from, double r) {
  const std::uint64_t size = sums.size();
  std::uint64_t lo = from, step = 1, hi = from + 1;
  // Galloping: hi moves to from+1, from+2, from+4 and so on while sums[hi] <= r. With from = 0,
  // sums[2] <= r and sums[4] > r, the binary search covers only (2, 4).
  while (hi < size && sums[hi] <= r) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  hi = std::min(hi, size);
  const auto above = std::upper_bound(sums.begin() + static_cast<std::ptrdiff_t>(lo) + 1,
                                      sums.begin() + static_cast<std::ptrdiff_t>(hi), r);
  const auto k = static_cast<std::uint64_t>(above - sums.begin() - 1);
  return std::min<std::uint64_t>(k, size - 2);
}

}  // namespace kq
