/*
 * Builds the read-only tables that every kernel call of one fused step shares: the state offset of
 * each local index in a block, the products of the folded diagonal stages as phase tables, and
 * wrappers that add tile or group sizes. make_fused_context checks the masks and the matrix count,
 * then fills the offsets through collect_block_offsets and the pre and post diagonals through
 * build_block_diagonal. The tile and group makers take a finished context by value and move it
 * into their wrapper. current_fused_path turns the process-wide decisions into the kernel family,
 * which fixes how results round.
 */
#include "kq/ir/kernels/fused_context.h"

#include <bit>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq {

FusedPath current_fused_path() {
  // pair_v2_requested is asked only once SIMD is on, so the portable path never poses the
  // version-2 question.
  if (!simd_enabled()) return FusedPath::portable;
  return pair_v2_requested() ? FusedPath::avx2_v2 : FusedPath::avx2;
}

std::vector<std::uint64_t> collect_block_offsets(std::span<const std::uint64_t> masks, unsigned k,
                                                 std::uint64_t start, std::uint64_t end) {
  KQ_CHECK(k <= masks.size(), "block width {} with only {} masks", k, masks.size());
  std::vector<std::uint64_t> out;
  if (end <= start) return out;
  out.reserve(end - start);
  // Example: masks {2, 8} give offset 2 | 8 = 10 for j = 3 and offset 8 for j = 2.
  for (std::uint64_t j = start; j < end; ++j) {
    std::uint64_t offset = 0;
    for (unsigned i = 0; i < k; ++i) {
      if (((j >> i) & 1U) != 0) offset |= masks[i];
    }
    out.push_back(offset);
  }
  return out;
}

PhaseTable build_block_diagonal(std::uint64_t size, std::span<const FoldedDiag> stages) {
  if (stages.empty()) return {};
  KQ_CHECK(size >= 2 && std::has_single_bit(size), "block diagonal of size {}", size);
  const auto width = static_cast<unsigned>(std::countr_zero(size));
  // Every entry starts at 1 so that the stages multiply onto it one after another in list order.
  std::vector<std::complex<double>> period(size, std::complex<double>(1.0, 0.0));
  for (const FoldedDiag& stage : stages) {
    KQ_CHECK(stage.pos_a < width && stage.pos_b < width, "folded stage positions {}, {} outside a block of width {}",
             stage.pos_a, stage.pos_b, width);
    for (std::uint64_t d = 0; d < size; ++d) {
      // Example: pos_a = 1, pos_b = 0 and d = 2 (binary 10) give index 2 * 1 + 0 = 2.
      const std::uint64_t index = 2 * ((d >> stage.pos_a) & 1U) + ((d >> stage.pos_b) & 1U);
      period[d] = simd::mul_plain(period[d], stage.phases[index]);
    }
  }
  return PhaseTable::from_period(std::move(period));
}

FusedContext make_fused_context(std::span<const std::uint64_t> masks, std::span<const std::complex<double>> matrices,
                                std::span<const FoldedDiag> pre, std::span<const FoldedDiag> post) {
  const std::size_t k = masks.size();
  KQ_CHECK(k >= 2 && k <= 10, "fused block of width {}", k);
  for (std::size_t i = 0; i < k; ++i) {
    KQ_CHECK(std::has_single_bit(masks[i]) && (i == 0 || masks[i] > masks[i - 1]),
             "fused block masks must be single bits in ascending order (mask {} is {:#x})", i, masks[i]);
  }
  KQ_CHECK(matrices.size() >= 4 * k, "fused block of width {} with {} matrix entries", k, matrices.size());
  FusedContext c;
  c.masks.assign(masks.begin(), masks.end());
  c.k = static_cast<unsigned>(k);
  c.block_size = std::uint64_t{1} << k;
  // One offset for each of the 2^K local indices, so gathers index the table by local index
  // directly.
  c.offsets = collect_block_offsets(masks, c.k, 0, c.block_size);
  c.pre = build_block_diagonal(c.block_size, pre);
  c.matrices.assign(matrices.begin(), matrices.end());
  c.post = build_block_diagonal(c.block_size, post);
  return c;
}

FusedTileContext make_fused_tile_context(FusedContext block, std::uint64_t tile_blocks) {
  KQ_CHECK(!block.masks.empty() && tile_blocks >= 1, "tile of {} blocks", tile_blocks);
  const auto f = static_cast<unsigned>(std::countr_zero(block.masks[0]));
  for (std::size_t i = 1; i < block.masks.size(); ++i) {
    KQ_CHECK(block.masks[i] == block.masks[0] << i, "tiled block qubits must be consecutive");
  }
  if (f > 0) {
    // Offset-major tiles hold T neighbouring blocks per local index; the scratch position
    // is then no longer the local index, so diagonals cannot be applied by position.
    KQ_CHECK(block.pre.empty() && block.post.empty(), "tile above bit 0 with folded diagonals");
    // This bounds T by the 2^f consecutive bases below the lowest block qubit; the f >= 64 test
    // comes first so the shift never has a count of 64 or more.
    KQ_CHECK(f >= 64 || tile_blocks <= (std::uint64_t{1} << f), "tile of {} blocks above bit {}", tile_blocks, f);
  }
  FusedTileContext t;
  t.block = std::move(block);
  t.tile_blocks = tile_blocks;
  t.low_bit = f;
  // In offset-major layout local qubit i sits at stride T << i, not 1 << i.
  t.stride_unit = f > 0 ? tile_blocks : 1;
  return t;
}

FusedGroupContext make_fused_group_context(FusedContext block, std::uint64_t group_blocks, std::uint64_t len) {
  FusedGroupContext g;
  // This is zero when len < 2^K; the group runner returns on that.
  g.nblocks = len >> block.k;
  // Mapping 0 to 1 keeps the group count's division and remainder from dividing by zero.
  g.group_blocks = group_blocks == 0 ? 1 : group_blocks;
  g.block = std::move(block);
  return g;
}

}  // namespace kq
