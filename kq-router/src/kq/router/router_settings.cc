#include "kq/router/router_settings.h"

#include <string>
#include <string_view>

#include "kq/ir/base/settings.h"
#include "kq/router/sabre_pass.h"

namespace kq::router {

std::optional<std::uint64_t> router_seed_from_env() {
  const auto value = settings::read_env("KQ_ROUTER_SEED");
  if (!value) return kDefaultRouterSeed;
  std::string word(settings::trim_unicode(*value));
  for (char& ch : word) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (word == "none" || word == "entropy") return std::nullopt;
  return settings::parse_unsigned(word, false).value_or(kDefaultRouterSeed);
}

std::uint64_t router_max_swaps_from_env(std::uint64_t gate_count) {
  std::uint64_t eight;
  if (__builtin_mul_overflow(gate_count, 8, &eight)) eight = UINT64_MAX;
  return settings::read_unsigned("KQ_ROUTER_MAX_SWAPS", std::max<std::uint64_t>(eight, 64000), false);
}

}  // namespace kq::router
