#include "kq/ir/sv/fused_step.h"

#include <algorithm>
#include <bit>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/settings.h"

namespace kq::sv {

BandedConfig banded_config() {
  BandedConfig cfg;
  cfg.min_bit = static_cast<std::uint32_t>(settings::read_unsigned("KQ_BANDED_MIN_BIT", 12, true, UINT32_MAX));
  cfg.groups = std::max<std::uint64_t>(settings::read_unsigned("KQ_BAND_GROUPS", 8, true), 1);
  return cfg;
}

TileDecision fused_tile_groups(std::span<const std::uint64_t> masks, std::size_t pre_count, std::size_t post_count,
                               std::uint64_t len) {
  if (settings::is_exactly("KQ_FUSED_TILE", "0") || masks.empty()) return {};
  const auto f = static_cast<std::uint64_t>(std::countr_zero(masks[0]));
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (f + i >= 64 || masks[i] != (std::uint64_t{1} << (f + i))) return {};
  }
  if ((pre_count != 0 || post_count != 0) && f > 0) return {};
  const std::uint64_t setting = std::max<std::uint64_t>(settings::read_unsigned("KQ_TILE_GROUPS", 64, true), 1);
  const std::uint64_t k = masks.size();
  const std::uint64_t nblocks = len >> k;
  const std::uint64_t cap = std::max<std::uint64_t>(1, std::uint64_t{65536} >> k);
  const std::uint64_t limit = f > 0 ? std::min(std::uint64_t{1} << f, nblocks) : nblocks;
  std::uint64_t want = 1;
  if (setting >= 2) want = setting > (std::uint64_t{1} << 63) ? 0 : std::bit_ceil(setting);
  const std::uint64_t t = std::min({cap, limit, want});
  return {t >= 2, t};
}

void apply_fused_block(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits,
                       const std::vector<std::complex<double>>& matrices, const std::vector<FoldedDiag>& pre,
                       const std::vector<FoldedDiag>& post, bool parallel) {
  const std::size_t k = qubits.size();
  if (k < 2 || k > 10) stop("internal error: entered unreachable code: fused block size out of range");
  (void)amps; (void)len; (void)matrices; (void)pre; (void)post; (void)parallel;
  stop("fused kernels pending");
}

}  // namespace kq::sv
