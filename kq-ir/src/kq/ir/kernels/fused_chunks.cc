#include "kq/ir/kernels/fused_chunks.h"

#include <bit>

namespace kq {

FusedChunkGeometry fused_chunk_geometry(std::span<const std::uint64_t> masks, std::uint64_t len,
                                        unsigned chunk_bits) {
  const auto k = static_cast<unsigned>(masks.size());
  KQ_CHECK(k >= 2 && k <= 10, "chunks of a fused block of width {}", k);
  KQ_CHECK(std::has_single_bit(len) && masks.back() < len && len >= (std::uint64_t{1} << k),
           "block mask {:#x} outside a state of length {}", masks.back(), len);
  FusedChunkGeometry g;
  g.k = k;
  for (unsigned i = 0; i < k; ++i) g.qubits[i] = static_cast<unsigned>(std::countr_zero(masks[i]));
  const auto high_count = [&](unsigned bits) {
    return static_cast<unsigned>(
        std::count_if(g.qubits.begin(), g.qubits.begin() + k, [&](unsigned b) { return b >= bits; }));
  };
  const auto n = static_cast<unsigned>(std::countr_zero(len));
  // Lowering the run bits by one adds at most one high qubit, so the first fit is the largest.
  // Runs of at least two amplitudes keep every table multiply on its paired form.
  unsigned bits = std::max(1U, std::min(chunk_bits, n));
  while (bits > 1 && bits + high_count(bits) > chunk_bits) --bits;
  g.bits = bits;
  g.kh = high_count(bits);
  g.kl = k - g.kh;
  g.run = std::uint64_t{1} << bits;
  g.runs = std::uint64_t{1} << g.kh;
  g.length = g.run << g.kh;
  g.chunks = len >> (bits + g.kh);
  for (unsigned i = 0; i < k; ++i) {
    if (i < g.kl) {
      g.strides[i] = masks[i];
    } else {
      g.high_masks[i - g.kl] = masks[i] >> bits;
      g.strides[i] = g.run << (i - g.kl);
    }
  }
  g.run_offsets = collect_block_offsets(masks.subspan(g.kl), g.kh, 0, g.runs);
  return g;
}

}  // namespace kq
