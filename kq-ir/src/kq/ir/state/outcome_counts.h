#pragma once
// A shot histogram before its keys are written: the drawn basis indices with their counts,
// in ascending index order. Callers that hand counts on (to Python, say) write each key once
// from here instead of building and hashing a string per outcome.
#include <cstdint>
#include <vector>

#include "kq/ir/state/shot_histogram.h"

namespace kq {

/// One drawn basis index and the number of shots that drew it (at least 1).
struct OutcomeCount {
  std::uint64_t index = 0;
  std::uint64_t count = 0;

  friend bool operator==(const OutcomeCount&, const OutcomeCount&) = default;
};

/// The outcomes of a sampling call over `n` qubits: every index at most once, ascending;
/// the counts add up to the shots. Holds at most min(shots, 2^n) entries.
struct OutcomeCounts {
  unsigned n = 0;
  std::vector<OutcomeCount> entries;
};

/// The shot histogram of `counts`: key `format_bitstring(index, 0, n)` per entry.
ShotHistogram histogram_of(const OutcomeCounts& counts);

}  // namespace kq
