/*
 * Writes each ascending (index, count) entry into a shot histogram, keyed by the index's n-qubit
 * bit string.
 */
#include "kq/ir/state/outcome_counts.h"

#include "kq/ir/base/bitstring.h"

namespace kq {

ShotHistogram histogram_of(const OutcomeCounts& counts) {
  ShotHistogram histogram;
  // Indices are unique per OutcomeCounts, so each entry adds one key.
  histogram.reserve(counts.entries.size());
  for (const auto& e : counts.entries) histogram.emplace(format_bitstring(e.index, 0, counts.n), e.count);
  return histogram;
}

}  // namespace kq
