/*
 * Reads the router's seed and SWAP limit from the environment on each call.
 */
#include "kq/router/router_settings.h"

#include <algorithm>
#include <string>

#include "kq/ir/base/setting_table.h"
#include "kq/ir/base/settings.h"

namespace kq::router {

std::optional<std::uint64_t> router_seed_from_env() {
  if (const auto value = settings::read_env("KQ_ROUTER_SEED")) {
    std::string word(settings::trim_unicode(*value));
    // ASCII-only lowering, so "None" or "ENTROPY" also select no seed.
    for (char& ch : word) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (word == "none" || word == "entropy") return std::nullopt;
  }
  return settings::number<"KQ_ROUTER_SEED">();
}

std::uint64_t router_max_swaps_from_env(std::uint64_t gate_count) {
  std::uint64_t eight;
  // A product past 64 bits becomes UINT64_MAX. 1000 gates give 8000, so the floor of 64000 wins;
  // 10000 gates give 80000.
  if (__builtin_mul_overflow(gate_count, 8, &eight)) eight = UINT64_MAX;
  return settings::number_if_set<"KQ_ROUTER_MAX_SWAPS">().value_or(std::max<std::uint64_t>(eight, 64000));
}

}  // namespace kq::router
