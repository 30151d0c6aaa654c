#pragma once
// Executing a Perm step out of place: output[y] = input[L^-1(y)]. Either a gather through
// the step's byte tables (sequential writes, prefetched reads) or a scatter through its
// columns; KQ_PERM_SWEEP and KQ_PERM_PF steer the choice, read at every step.
#include <complex>
#include <cstdint>

#include "kq/ir/sv/plan_step.h"

namespace kq::sv {

/// How a Perm step is executed.
struct SweepConfig {
  bool sweep = false;       ///< gather through the tables (else scatter through the columns)
  std::uint64_t pf = 32;    ///< prefetch distance of the gather, in amplitudes, at least 1
  std::uint64_t tables = 0; ///< number of byte tables, 1 to 3, when sweeping
};

/// Gather unless the step has no tables, KQ_PERM_SWEEP is exactly "0", or the tables are
/// not 1 to 3; the prefetch distance is KQ_PERM_PF (trimmed, default 32, 0 becomes 1).
SweepConfig perm_sweep_config(const PermStep& step);

/// Writes output[y] = input[L^-1(y)] for y < len. `output` is a distinct list of at least
/// `len` amplitudes. `parallel` is the run's flag.
void apply_perm_step(const PermStep& step, const std::complex<double>* input, std::complex<double>* output,
                     std::uint64_t len, bool parallel);

}  // namespace kq::sv
