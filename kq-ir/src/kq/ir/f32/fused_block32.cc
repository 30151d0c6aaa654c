/*
 * Applies a fused step of K single-qubit matrices to one block of 2^K amplitudes at a time.
 * make_fused_context32 prepares the masks, local offsets and narrowed pre/post phase tables once
 * per step. apply_fused_block_at then gathers a block into a stack buffer, multiplies by pre, runs
 * one pair pass per local qubit, multiplies by post and scatters the block back. The context
 * borrows the double-precision matrices, so they must outlive every block call.
 */
#include "kq/ir/f32/fused_block32.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

#include "kq/ir/base/failure.h"
#include "kq/ir/f32/pair_dispatch32.h"
#include "kq/ir/kernels/fused_context.h"

namespace kq::f32lane {
namespace {

// Matches the largest block allowed, 2^10 for K = 10.
constexpr std::uint64_t kBufferLength = 1024;

void multiply_by(c32* buffer, std::uint64_t n, const std::vector<c32>& table) {
  KQ_CHECK(table.size() >= n, "block diagonal of {} entries for a block of {}", table.size(), n);
  for (std::uint64_t l = 0; l < n; ++l) buffer[l] = mul_plain(buffer[l], table[l]);
}

}  // namespace

std::vector<c32> build_block_diagonal32(std::uint64_t block_size, std::span<const FoldedDiag> stages) {
  // An empty table tells apply_fused_block_at to skip that multiply.
  if (stages.empty()) return {};
  KQ_CHECK(block_size >= 2 && std::has_single_bit(block_size), "block diagonal of size {}", block_size);
  // For block_size 2^K, this gives K.
  const auto width = static_cast<unsigned>(std::countr_zero(block_size));
  std::vector<c32> table(block_size, c32(1.0F, 0.0F));
  for (const FoldedDiag& stage : stages) {
    KQ_CHECK(stage.pos_a < width && stage.pos_b < width, "folded stage positions {}, {} outside a block of width {}",
             stage.pos_a, stage.pos_b, width);
    const c32 phases[4] = {narrow(stage.phases[0]), narrow(stage.phases[1]), narrow(stage.phases[2]),
                           narrow(stage.phases[3])};
    for (std::uint64_t l = 0; l < block_size; ++l) {
      // Bits pos_a and pos_b of local index l select the phase, and stages multiply in list order.
      // For pos_a = 0, pos_b = 2 and l = 5 (binary 101), the factor is phases[3].
      table[l] = mul_plain(table[l], phases[2 * ((l >> stage.pos_a) & 1U) + ((l >> stage.pos_b) & 1U)]);
    }
  }
  return table;
}

FusedContext32 make_fused_context32(std::span<const std::uint64_t> qubits,
                                    std::span<const std::complex<double>> matrices,
                                    std::span<const FoldedDiag> pre, std::span<const FoldedDiag> post) {
  const std::size_t k = qubits.size();
  KQ_CHECK(k >= 2 && k <= 10, "fused block of width {}", k);
  FusedContext32 c;
  for (std::size_t i = 0; i < k; ++i) {
    // Strictly ascending qubits below 64 make every mask a distinct single bit.
    KQ_CHECK(qubits[i] < 64 && (i == 0 || qubits[i] > qubits[i - 1]),
             "fused block qubits must be ascending and below 64 (qubit {} is {})", i, qubits[i]);
    c.masks.push_back(std::uint64_t{1} << qubits[i]);
  }
  c.k = static_cast<unsigned>(k);
  c.block_size = std::uint64_t{1} << k;
  c.offsets = collect_block_offsets(c.masks, c.k, 0, c.block_size);
  c.pre = build_block_diagonal32(c.block_size, pre);
  c.matrices = matrices;
  c.post = build_block_diagonal32(c.block_size, post);
  return c;
}

void apply_fused_block_at(const FusedContext32& c, c32* amps, std::uint64_t b) {
  const std::uint64_t n = c.block_size;
  KQ_CHECK(n <= kBufferLength && c.offsets.size() >= n, "fused block of {} amplitudes with {} offsets", n,
           c.offsets.size());
  // `base` is the global index of local amplitude 0 of block b. Each offset ORs in that
  // amplitude's local bits.
  const std::uint64_t base = block_expansion(c.masks, b);
  // Raw storage: a c32 array would zero all 1024 entries for every block.
  alignas(64) std::byte storage[kBufferLength * sizeof(c32)];
  c32* buffer = std::launder(reinterpret_cast<c32*>(storage));
  // One 8-byte move per amplitude (an assignment moves the two floats separately).
  for (std::uint64_t l = 0; l < n; ++l) std::memcpy(buffer + l, amps + (base | c.offsets[l]), sizeof(c32));
  if (!c.pre.empty()) multiply_by(buffer, n, c.pre);
  // Matrix i takes entries 4i..4i+3 and acts on local qubit i, pairing buffer positions 1 << i
  // apart. Each matrix is narrowed again for every block.
  for (unsigned i = 0; i < c.k; ++i) {
    KQ_CHECK(4 * std::size_t{i} + 3 < c.matrices.size(), "matrix of local qubit {} beyond a list of {} entries", i,
             c.matrices.size());
    const c32 m[4] = {narrow(c.matrices[4 * i]), narrow(c.matrices[4 * i + 1]), narrow(c.matrices[4 * i + 2]),
                      narrow(c.matrices[4 * i + 3])};
    apply_pair_dispatch(buffer, n, std::size_t{1} << i, m);
  }
  if (!c.post.empty()) multiply_by(buffer, n, c.post);
  // Writes each amplitude back to the position it was gathered from.
  for (std::uint64_t l = 0; l < n; ++l) std::memcpy(amps + (base | c.offsets[l]), buffer + l, sizeof(c32));
}

}  // namespace kq::f32lane
