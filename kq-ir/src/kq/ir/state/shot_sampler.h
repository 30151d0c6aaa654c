#pragma once
// Sampling basis states from a final statevector into a shot histogram, for
// `QuantumDAG.simulate_and_sample`: one seeded generator per call, one 64-bit draw and
// one binary search over the running sums of |amplitude|^2 per shot.
#include <complex>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>

#include "kq/ir/base/error.h"
#include "kq/ir/state/outcome_counts.h"
#include "kq/ir/state/shot_histogram.h"

namespace kq {

/// Draws `shots` basis states from `amplitudes` (2^n of them, qubit q = bit q of the index)
/// with a ChaCha12 generator seeded by `seed`. Per shot: u = (next 64-bit draw >> 11) *
/// 2^-53 * T, where T is the unnormalised squared norm; the drawn index is the largest i
/// with C[i] <= u over the running sums C[0] = 0, C[i + 1] = C[i] + (im^2 + re^2), capped at
/// 2^n - 1. A state of probability 0 is never drawn. Refuses (Memory) a table of sums that
/// does not fit the machine and (Value) a T that is not finite or is 0; stops (Interrupted)
/// when the host asks; no draw is made for 0 shots. Precondition: amplitudes.size() == 2^n.
std::expected<ShotHistogram, Error> sample_shots(std::span<const std::complex<double>> amplitudes, unsigned n,
                                                   std::uint64_t shots, std::uint64_t seed);

/// `sample_shots` before the keys are written: the same refusals and draws, the outcomes as
/// ascending indices with their counts.
std::expected<OutcomeCounts, Error> count_shot_outcomes(std::span<const std::complex<double>> amplitudes, unsigned n,
                                                        std::uint64_t shots, std::uint64_t seed);

/// The drawing part of `sample_shots`, over running sums of 2^n + 1 entries already built
/// (sums[0] = 0, sums[i + 1] = sums[i] + p_i): the same refusals, draws and keys.
std::expected<ShotHistogram, Error> sample_running_sums(std::span<const double> sums, unsigned n,
                                                        std::uint64_t shots, std::uint64_t seed);

/// `sample_running_sums` before the keys are written.
std::expected<OutcomeCounts, Error> count_running_sum_outcomes(std::span<const double> sums, unsigned n,
                                                               std::uint64_t shots, std::uint64_t seed);

/// Refuses (Memory) the running sums of a 2^n-entry table that do not fit the machine.
std::expected<void, Error> check_running_sums(unsigned n);

}  // namespace kq
