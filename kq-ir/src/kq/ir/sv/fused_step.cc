#include "kq/ir/sv/fused_step.h"

#include <algorithm>
#include <array>
#include <bit>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/fused_context.h"
#include "kq/ir/kernels/fused_kernels.h"

namespace kq::sv {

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
  const FusedPath path = current_fused_path();
  const std::uint64_t nblocks = len >> k;
  if (nblocks == 0) return;
  const FusedContext ctx = make_fused_context(masks, matrices, pre, post);
  const auto n = static_cast<unsigned>(std::countr_zero(len));
  // Enough chunks for every worker to take several; a chunk stays within a core's cache.
  const unsigned chunk_bits = parallel ? std::min(kChunkBits, std::max(n, 7U) - 6) : kChunkBits;
  fused_chunk_runner(amps, len, ctx, parallel, chunk_bits, path);
}

}  // namespace kq::sv
