/*
 * Narrows each folded two-qubit stage's four phases to single precision and multiplies them, in
 * list order, into one table with an entry for each local index of a block.
 */
#include "kq/ir/sv/fused_block32.h"

#include <bit>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/complex_forms.h"

namespace kq::sv {

std::vector<c32> build_block_diagonal32(std::uint64_t block_size, std::span<const FoldedDiag> stages) {
  if (stages.empty()) return {};
  KQ_CHECK(block_size >= 2 && std::has_single_bit(block_size), "block diagonal of size {}", block_size);
  const auto width = static_cast<unsigned>(std::countr_zero(block_size));
  std::vector<c32> table(block_size, c32(1.0F, 0.0F));
  for (const FoldedDiag& stage : stages) {
    KQ_CHECK(stage.pos_a < width && stage.pos_b < width, "folded stage positions {}, {} outside a block of width {}",
             stage.pos_a, stage.pos_b, width);
    const c32 phases[4] = {narrow(stage.phases[0]), narrow(stage.phases[1]), narrow(stage.phases[2]),
                           narrow(stage.phases[3])};
    for (std::uint64_t l = 0; l < block_size; ++l) {
      // Bit pos_a of l gives the high bit of the phase index and bit pos_b the low bit. With pos_a
      // 1, pos_b 0 and l = 2, the entry is multiplied by phases[2].
      table[l] = simd::mul_plain(table[l], phases[2 * ((l >> stage.pos_a) & 1U) + ((l >> stage.pos_b) & 1U)]);
    }
  }
  return table;
}

}  // namespace kq::sv
