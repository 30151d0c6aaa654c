#pragma once
// What the samplers share once they hold the running sums S[0] = 0, S[i + 1] = S[i] + p_i of
// a state's probabilities: the refusal of a table that cannot be sampled and the search for
// the drawn index. (Each sampler keeps its own summation order.)
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kq {

/// Why a table whose probabilities total `total` cannot be sampled: a NaN or infinite total
/// (amplitudes that are not finite) or a zero total; nullopt when it can.
std::optional<std::string> sampling_refusal(double total);

/// The largest i with sums[i] <= r, capped at sums.size() - 2 (the last basis index).
/// Precondition: sums holds at least two entries, sums[0] = 0 <= r.
std::uint64_t drawn_index(std::span<const double> sums, double r);

/// `drawn_index` searched forward from `from` (doubling steps, then a binary search), for
/// draws taken in ascending order. Precondition: sums[from] <= r, from <= sums.size() - 2.
std::uint64_t drawn_index_from(std::span<const double> sums, std::uint64_t from, double r);

}  // namespace kq
