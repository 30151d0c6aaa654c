/*
 * Builds a padded phase table from one period and instantiates it for both amplitude precisions.
 */
#include "kq/ir/kernels/phase_table.h"

#include <bit>
#include <utility>

#include "kq/ir/base/failure.h"

namespace kq {

template <simd::Amplitude Amp>
BasicPhaseTable<Amp> BasicPhaseTable<Amp>::from_period(std::vector<Amp> period) {
  const std::size_t p = period.size();
  // Periods 0, 1 and 3 fail here, so period() and mask() may assume P is a power of two.
  KQ_CHECK(p >= 2 && std::has_single_bit(p), "phase table period {} is not a power of two >= 2", p);
  BasicPhaseTable t{std::move(period)};
  // Resizing first gives append_copies its room; e.g. a period of 4 in double precision grows to 6
  // entries.
  t.entries.resize(p + kCopies);
  append_copies(t.entries.data(), p);
  return t;
}

template struct BasicPhaseTable<std::complex<double>>;
template struct BasicPhaseTable<std::complex<float>>;

}  // namespace kq
