#include "kq/ir/sv/perm_step.h"

#include <algorithm>

#include "kq/ir/base/settings.h"

namespace kq::sv {

SweepConfig perm_sweep_config(const plan::PermStep& step) {
  SweepConfig cfg;
  if (step.tables.empty() || settings::is_exactly("KQ_PERM_SWEEP", "0")) return cfg;
  const std::uint64_t t = step.tables.size() / 256;
  if (t < 1 || t > 3) return cfg;
  cfg.sweep = true;
  cfg.tables = t;
  cfg.pf = std::max<std::uint64_t>(settings::read_unsigned("KQ_PERM_PF", 32, /*trim=*/true), 1);
  return cfg;
}

}  // namespace kq::sv
