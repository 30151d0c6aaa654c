#include "kq/ir/f32/fused_step32.h"

#include <algorithm>

#include "kq/ir/base/failure.h"
#include "kq/ir/f32/fused_block32.h"
#include "kq/ir/f32/pair_dispatch32.h"
#include "kq/ir/kernels/index_pieces.h"
#include "kq/ir/kernels/run_geometry.h"

namespace kq::f32lane {

void apply_fused_step32(const plan::FusedStep& f, c32* state, std::uint64_t len, bool parallel) {
  const auto qubits = f.qubits();
  KQ_CHECK(qubits.size() >= 2 && qubits.size() <= 10, "fused step of width {}", qubits.size());
  if (f.pre.empty() && f.post.empty()) {
    // No block diagonal: K in-place pair passes over the state, no gathering.
    const auto matrices = narrow_matrices(f.matrices, 0, qubits.size());
    KQ_CHECK(qubits.back() < 63, "fused step on qubit {}", qubits.back());
    if (!parallel) {
      apply_gates_chunk(state, len, qubits, matrices);
      return;
    }
    // Pieces of whole blocks of 2^(h+1), so every pair of every gate lies in one piece.
    const std::uint64_t block = std::uint64_t{2} << qubits.back();
    const std::uint64_t piece = std::max(len / 16, block);
    for_each_span(len, piece, true, [&](std::uint64_t start, std::uint64_t length) {
      apply_gates_chunk(state + start, length, qubits, matrices);
    });
    return;
  }
  const FusedContext32 c = make_fused_context32(qubits, f.matrices, f.pre, f.post);
  // One gathered block at a time; blocks are disjoint, so any split gives the same result.
  for_each_piece(
      len >> c.k,
      [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t b = first; b < last; ++b) apply_fused_block_at(c, state, b);
      },
      parallel);
}

}  // namespace kq::f32lane
