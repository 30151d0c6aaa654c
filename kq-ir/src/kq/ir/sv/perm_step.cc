/*
 * Decides how a Perm step runs: a gather through one to three byte tables, when the step has them
 * and the sweep setting allows, with the prefetch distance read on every call.
 */
#include "kq/ir/sv/perm_step.h"

#include <algorithm>

#include "kq/ir/base/setting_table.h"

namespace kq::sv {

SweepConfig perm_sweep_config(const plan::PermStep& step) {
  SweepConfig cfg;
  if (step.tables.empty() || !settings::flag<"KQ_PERM_SWEEP">()) return cfg;
  // Each table holds 256 entries, so 768 entries give t = 3, while 255 give t = 0 and the step
  // stays a scatter.
  const std::uint64_t t = step.tables.size() / 256;
  if (t < 1 || t > 3) return cfg;
  cfg.sweep = true;
  cfg.tables = t;
  cfg.pf = std::max<std::uint64_t>(settings::number<"KQ_PERM_PF">(), 1);
  return cfg;
}

}  // namespace kq::sv
