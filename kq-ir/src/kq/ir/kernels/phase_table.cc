#include "kq/ir/kernels/phase_table.h"

#include <bit>
#include <utility>

#include "kq/ir/base/failure.h"

namespace kq {

PhaseTable PhaseTable::from_period(std::vector<std::complex<double>> period) {
  const std::size_t p = period.size();
  KQ_CHECK(p >= 2 && std::has_single_bit(p), "phase table period {} is not a power of two >= 2", p);
  PhaseTable t{std::move(period)};
  t.entries.reserve(p + 2);
  t.entries.push_back(t.entries[0]);
  t.entries.push_back(t.entries[1]);
  return t;
}

}  // namespace kq
