#pragma once
// Shots over the outcome rules of a measurement pass. Shot s keys its own generator with
// (base + s) mod 2^64 and draws one 32-bit word per random rule, in qubit order (the
// outcome is the word's top bit), so a shot depends on its index alone and any split of
// the shot range over workers gives the same histogram.
#include <cstdint>
#include <string>

#include "kq/ir/stabilizer/measurement_pass.h"
#include "kq/ir/state/shot_histogram.h"

namespace kq::stabilizer {

/// Counts shots [begin, end) into `counts`.
void sample_shots_into_counts(ShotHistogram& counts, const MeasurementRecords& records, std::uint64_t base,
                              std::uint64_t begin, std::uint64_t end);

/// Adds every count of `from` into `into`.
void merge_shot_counts(ShotHistogram& into, ShotHistogram&& from);

}  // namespace kq::stabilizer
