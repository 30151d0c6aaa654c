#pragma once
// The router's two environment settings, read at every routing call.
#include <cstdint>
#include <optional>

namespace kq::router {

/// KQ_ROUTER_SEED: unset, not UTF-8, empty after trimming Unicode white space, or not an
/// unsigned 64-bit decimal (one optional "+"): the default seed 0x5AB2E001. "none" or
/// "entropy" in any ASCII case: no seed (operating-system entropy).
std::optional<std::uint64_t> router_seed_from_env();

/// KQ_ROUTER_MAX_SWAPS, untrimmed: an unsigned 64-bit decimal (one optional "+"), 0
/// included; otherwise the default max(8 * gate_count, 64000), saturating.
std::uint64_t router_max_swaps_from_env(std::uint64_t gate_count);

}  // namespace kq::router
