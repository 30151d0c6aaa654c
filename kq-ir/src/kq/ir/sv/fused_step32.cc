#include "kq/ir/sv/fused_step32.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/fused_chunks.h"
#include "kq/ir/kernels/fused_sweeps.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/pair_kernels.h"
#include "kq/ir/sv/fused_block32.h"

namespace kq::sv {
namespace {

// A chunk of 2^15 amplitudes (256 KiB) with its gather scratch fits a core's L2.
constexpr unsigned kChunkBits = 15;

// Position x of run r takes entry x & (period - 1) of table r, plain form. Tables of two
// entries are repeated to four so that the vector form reads four at a time.
void multiply_runs(c32* buffer, std::uint64_t run, const std::vector<std::vector<c32>>& tables, bool simd) {
  for (std::size_t r = 0; r < tables.size(); ++r) {
    c32* s = buffer + r * run;
    const c32* t = tables[r].data();
    const std::uint64_t period = tables[r].size();
    if (simd && run >= 4 && period >= 4) {
      simd::multiply_plain_by_table_avx2(s, run, t, period);
      continue;
    }
    for (std::uint64_t x = 0; x < run; ++x) s[x] = simd::mul_plain(s[x], t[x & (period - 1)]);
  }
}

// Run tables of period 2 widened to 4 entries (the same phases repeated).
std::vector<std::vector<c32>> widened(std::vector<std::vector<c32>> tables) {
  for (auto& t : tables) {
    if (t.size() == 2) t = {t[0], t[1], t[0], t[1]};
  }
  return tables;
}

}  // namespace

void apply_fused_step32(const plan::FusedStep& f, c32* state, std::uint64_t len, bool parallel) {
  const auto n = static_cast<unsigned>(std::countr_zero(len));
  // Enough chunks for every worker to take several.
  apply_fused_step32_chunked(f, state, len, parallel, parallel ? std::min(kChunkBits, std::max(n, 7U) - 6) : kChunkBits);
}

void apply_fused_step32_chunked(const plan::FusedStep& f, c32* state, std::uint64_t len, bool parallel,
                                unsigned chunk_bits) {
  const auto qubits = f.qubits();
  const std::size_t k = qubits.size();
  KQ_CHECK(k >= 2 && k <= 10, "fused step of width {}", k);
  KQ_CHECK(f.matrices.size() >= 4 * k, "fused step of width {} with {} matrix entries", k, f.matrices.size());
  std::array<std::uint64_t, 10> mask_slots{};
  for (std::size_t i = 0; i < k; ++i) {
    KQ_CHECK(qubits[i] < 63 && (i == 0 || qubits[i] > qubits[i - 1]), "fused step qubits are not ascending");
    mask_slots[i] = std::uint64_t{1} << qubits[i];
  }
  const std::uint64_t block = std::uint64_t{1} << k;
  if (len < block) return;
  // Every pair and table multiply is the same product in the same form whether the step
  // runs block by block, as whole-state passes or chunk by chunk, so it runs in
  // cache-sized chunks of many whole blocks: about one pass over the state.
  std::array<c32, 40> m{};
  for (std::size_t e = 0; e < 4 * k; ++e) m[e] = narrow(f.matrices[e]);
  const std::vector<c32> pre = build_block_diagonal32(block, f.pre);
  const std::vector<c32> post = build_block_diagonal32(block, f.post);
  const FusedChunkGeometry g = fused_chunk_geometry(std::span<const std::uint64_t>(mask_slots.data(), k), len,
                                                    chunk_bits);
  const std::uint64_t period = run_diagonal_period(g);
  const auto pre_runs = widened(run_diagonal_entries(std::span<const c32>(pre), g, period));
  const auto post_runs = widened(run_diagonal_entries(std::span<const c32>(post), g, period));
  const bool simd = simd_enabled();
  const bool v2 = simd && pair_v2_f32_requested();
  const auto kw = static_cast<unsigned>(k);
  // The pre diagonal rides on the first register group where it can.
  const bool fold_pre = simd && !pre_runs.empty() && g.run >= 4 && simd::pre_rides_on_sweeps<c32>(g.strides[0]);
  std::vector<const c32*> pre_tables;
  for (const auto& t : pre_runs) pre_tables.push_back(t.data());
  const RunDiagonal<c32> pre_diagonal{pre_tables.data(), g.bits, pre_runs.empty() ? 0 : pre_runs[0].size() - 1};
  // The post diagonal on the last group's stores. Runs of two amplitudes, shorter than a
  // register, keep both diagonals apart.
  const bool fold_post = simd && !post_runs.empty() && g.run >= 4 && simd::post_rides_on_sweeps<c32>(g.strides[kw - 1]);
  std::vector<const c32*> post_tables;
  for (const auto& t : post_runs) post_tables.push_back(t.data());
  const RunDiagonal<c32> post_diagonal{post_tables.data(), g.bits, post_runs.empty() ? 0 : post_runs[0].size() - 1};
  for_each_fused_chunk<float>(state, g, parallel, [&](const RunMap<c32>& chunk, c32* work) {
    // The AVX2 sweeps read and write the chunk where it lies; a diagonal of its own, or the
    // portable path, works on the contiguous buffer.
    const RunMap<c32> buffer = RunMap<c32>::linear(work);
    const RunMap<c32> from = (pre_runs.empty() || fold_pre) && simd ? chunk : buffer;
    const RunMap<c32> to = (post_runs.empty() || fold_post) && simd ? chunk : buffer;
    if (from == buffer) copy_runs(chunk, buffer, g.length);
    if (!fold_pre) multiply_runs(work, g.run, pre_runs, simd);
    if (simd) {
      simd::fused_sweeps_avx2(from, to, work, g.length, g.strides.data(), kw, m.data(), v2,
                          fold_pre ? &pre_diagonal : nullptr, fold_post ? &post_diagonal : nullptr);
    } else {
      for (unsigned i = 0; i < kw; ++i) simd::apply_1q_scalar(work, g.length, g.strides[i], m.data() + 4 * i);
    }
    if (!fold_post) multiply_runs(work, g.run, post_runs, simd);
    if (to == buffer) {
      copy_runs(buffer, chunk, g.length);
    }
  });
}

}  // namespace kq::sv
