#include "kq/ir/sv/fused_step.h"

#include <algorithm>
#include <array>
#include <bit>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/setting_table.h"
#include "kq/ir/kernels/fused_context.h"
#include "kq/ir/kernels/fused_kernels.h"

namespace kq::sv {

BandedConfig banded_config() {
  BandedConfig cfg;
  cfg.min_bit = static_cast<std::uint32_t>(settings::number<"KQ_BANDED_MIN_BIT">());
  cfg.groups = std::max<std::uint64_t>(settings::number<"KQ_BAND_GROUPS">(), 1);
  return cfg;
}

TileDecision fused_tile_groups(std::span<const std::uint64_t> masks, std::size_t pre_count, std::size_t post_count,
                               std::uint64_t len) {
  if (!settings::flag<"KQ_FUSED_TILE">() || masks.empty()) return {};
  const auto f = static_cast<std::uint64_t>(std::countr_zero(masks[0]));
  for (std::size_t i = 0; i < masks.size(); ++i) {
    if (f + i >= 64 || masks[i] != (std::uint64_t{1} << (f + i))) return {};
  }
  if ((pre_count != 0 || post_count != 0) && f > 0) return {};
  const std::uint64_t setting = std::max<std::uint64_t>(settings::number<"KQ_TILE_GROUPS">(), 1);
  const std::uint64_t k = masks.size();
  const std::uint64_t nblocks = len >> k;
  const std::uint64_t cap = std::max<std::uint64_t>(1, std::uint64_t{65536} >> k);
  const std::uint64_t limit = f > 0 ? std::min(std::uint64_t{1} << f, nblocks) : nblocks;
  std::uint64_t want = 1;
  if (setting >= 2) want = setting > (std::uint64_t{1} << 63) ? 0 : std::bit_ceil(setting);
  const std::uint64_t t = std::min({cap, limit, want});
  return {t >= 2, t};
}

namespace {

// A chunk of 2^14 amplitudes (256 KiB) with its gather scratch fits a core's L2.
constexpr unsigned kChunkBits = 14;

}  // namespace

void apply_fused_block(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits,
                       const std::vector<std::complex<double>>& matrices, const std::vector<FoldedDiag>& pre,
                       const std::vector<FoldedDiag>& post, bool parallel) {
  const std::size_t k = qubits.size();
  if (k < 2 || k > 10) stop("internal error: entered unreachable code: fused block size out of range");
  std::array<std::uint64_t, 10> mask_slots{};
  for (std::size_t i = 0; i < k; ++i) {
    KQ_CHECK(qubits[i] < 64 && (i == 0 || qubits[i] > qubits[i - 1]), "fused block qubits are not ascending");
    mask_slots[i] = std::uint64_t{1} << qubits[i];
  }
  // A state shorter than one block is left alone; otherwise every block qubit must be inside it.
  KQ_CHECK(mask_slots[k - 1] < len || len < (std::uint64_t{1} << k),
           "fused block qubit {} outside a state of {} amplitudes", qubits[k - 1], len);
  const std::span<const std::uint64_t> masks(mask_slots.data(), k);
  const BandedConfig banded = banded_config();
  const TileDecision tile = fused_tile_groups(masks, pre.size(), post.size(), len);
  const FusedPath path = current_fused_path();
  const std::uint64_t nblocks = len >> k;

  // The shape decision above fixes nothing in the results: every shape gives each amplitude
  // the same products in the same forms. Chunks of many whole blocks run at memory speed.
  (void)banded;
  (void)tile;
  if (nblocks == 0) return;
  const FusedContext ctx = make_fused_context(masks, matrices, pre, post);
  const auto n = static_cast<unsigned>(std::countr_zero(len));
  // Enough chunks for every worker to take several; a chunk stays within a core's cache.
  const unsigned chunk_bits = parallel ? std::min(kChunkBits, std::max(n, 7U) - 6) : kChunkBits;
  fused_chunk_runner(amps, len, ctx, parallel, chunk_bits, path);
}

}  // namespace kq::sv
