/*
 * Applies one fused step to double-precision amplitudes: an optional pre block diagonal, then each
 * local qubit's 2x2 matrix in turn, then an optional post block diagonal, over a contiguous buffer
 * of whole blocks. fused_block_transform does this arithmetic. The block, tile and group kernels
 * gather state amplitudes into a buffer, transform it and scatter it back; they differ in how many
 * blocks they gather and how they lay them out. fused_group_runner builds its own context and
 * spreads groups over the pool. fused_chunk_runner cuts the state by fused_chunk_geometry, splits
 * the diagonals into per-run tables and may fold them into the AVX2 sweeps. FusedPath picks
 * portable or AVX2 loops, which round differently.
 */
#include "kq/ir/kernels/fused_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/diag_kernels.h"
#include "kq/ir/kernels/fused_chunks.h"
#include "kq/ir/kernels/fused_sweeps.h"
#include "kq/ir/kernels/pair_kernels.h"

namespace kq {
namespace {

using Amp = std::complex<double>;

// Group-runner scratch grown past a tile's worth is released after use.
constexpr std::size_t kKeptScratch = 65536;

void apply_block_diagonal(Amp* buffer, std::uint64_t length, const PhaseTable& table, FusedPath path) {
  // An empty table means no diagonal was folded in, so the buffer is left as it is.
  if (table.empty()) return;
  if (path != FusedPath::portable) {
    simd::scale_by_table_avx2(buffer, table.data(), length, 0, table.period());
    return;
  }
  const std::uint64_t mask = table.mask();
  const Amp* entries = table.data();
  // Position p takes entry p & mask, so the table repeats every mask + 1 positions across a buffer
  // of many blocks.
  for (std::uint64_t p = 0; p < length; ++p) buffer[p] = simd::mul_plain(buffer[p], entries[p & mask]);
}

// One matrix on every pair (p, p + stride) of the buffer, in the path's form.
void apply_pair_sweep(Amp* buffer, std::uint64_t length, std::uint64_t stride, const Amp* m, FusedPath path) {
  switch (path) {
    case FusedPath::portable:
      simd::apply_1q_scalar(buffer, length, stride, m);
      break;
    case FusedPath::avx2:
      // A stride of 1 pairs neighbouring amplitudes inside one register, so each AVX2 version has
      // a separate kernel for it.
      if (stride == 1) {
        simd::apply_1q_low_avx2(buffer, length, m);
      } else {
        simd::apply_1q_avx2(buffer, length, stride, m);
      }
      break;
    case FusedPath::avx2_v2:
      if (stride == 1) {
        simd::apply_1q_low_avx2_v2(buffer, length, m);
      } else {
        simd::apply_1q_avx2_v2(buffer, length, stride, m);
      }
      break;
  }
}

void apply_run_diagonals(Amp* buffer, std::uint64_t run, const std::vector<PhaseTable>& tables, FusedPath path) {
  // Table r scales run r, the r-th stretch of `run` amplitudes in the buffer; with no tables
  // nothing happens.
  for (std::size_t r = 0; r < tables.size(); ++r) apply_block_diagonal(buffer + r * run, run, tables[r], path);
}

void check_context(const FusedContext& c, unsigned k) {
  // The gather loops read offsets[j] for every j < 2^K, so a shorter table or another width is
  // refused.
  KQ_CHECK(c.k == k && c.offsets.size() >= (std::uint64_t{1} << k),
           "fused kernel of width {} given a context of width {} with {} offsets", k, c.k, c.offsets.size());
}

// Stack buffer of one block whose elements are not constructed up front: every element
// is assigned by the gather before it is read.
template <unsigned K>
union BlockBuffer {
  BlockBuffer() {}
  Amp v[std::size_t{1} << K];
};

}  // namespace

void fused_block_transform(Amp* buffer, std::uint64_t length, std::uint64_t stride_unit, const FusedContext& c,
                           FusedPath path) {
  const unsigned k = c.k;
  KQ_CHECK(c.matrices.size() >= 4 * std::size_t{k}, "fused block of width {} with {} matrix entries", k,
           c.matrices.size());
  for (const PhaseTable* table : {&c.pre, &c.post}) {
    // A PhaseTable holds the 2^K block entries plus copies of entries 0 and 1, so any other
    // nonzero size belongs to another block width.
    KQ_CHECK(table->empty() || table->size() == c.block_size + 2, "block diagonal of {} entries for block size {}",
             table->size(), c.block_size);
  }
  apply_block_diagonal(buffer, length, c.pre, path);
  // Local qubit i pairs positions stride_unit << i apart; for example, an offset-major tile with T
  // = 4 and K = 2 uses strides 4 and 8, and a block-major buffer uses 1 and 2.
  for (unsigned i = 0; i < k; ++i) {
    apply_pair_sweep(buffer, length, stride_unit << i, c.matrices.data() + 4 * std::size_t{i}, path);
  }
  apply_block_diagonal(buffer, length, c.post, path);
}

template <unsigned K>
void fused_block_kernel(const FusedContext& c, Amp* amps, std::uint64_t b, FusedPath path) {
  constexpr std::uint64_t n = std::uint64_t{1} << K;
  check_context(c, K);
  // Inserting zero bits at the block qubits turns block number b into the state index of its local
  // amplitude 0.
  const std::uint64_t base = block_expansion(c.masks, b);
  const std::uint64_t* offsets = c.offsets.data();
  BlockBuffer<K> buf;
  for (std::uint64_t j = 0; j < n; ++j) buf.v[j] = amps[base | offsets[j]];
  // The stride unit is 1 because the buffer is one block indexed by local index.
  fused_block_transform(buf.v, n, 1, c, path);
  for (std::uint64_t j = 0; j < n; ++j) amps[base | offsets[j]] = buf.v[j];
}

template <unsigned K>
void fused_tile_kernel(const FusedTileContext& tc, std::vector<Amp>& scratch, std::uint64_t t, Amp* amps,
                       FusedPath path) {
  constexpr std::uint64_t n = std::uint64_t{1} << K;
  const FusedContext& c = tc.block;
  check_context(c, K);
  // The diagonals are applied by buffer position, which equals the local index only in the
  // block-major layout at bit 0.
  KQ_CHECK(tc.low_bit == 0 || (c.pre.empty() && c.post.empty()), "tile above bit 0 with folded diagonals");
  const std::uint64_t tile = tc.tile_blocks;
  const std::uint64_t length = tile << K;
  scratch.resize(length);
  Amp* s = scratch.data();
  // The first block of tile t has block number t * T; the offset-major copy expects the tile's
  // other blocks at the T - 1 indices right after this base.
  const std::uint64_t base = block_expansion(c.masks, t * tile);
  if (tc.low_bit > 0) {
    // Offset-major: local index j holds the run of T neighbouring amplitudes of the tile's
    // blocks at that local index.
    for (std::uint64_t j = 0; j < n; ++j) std::copy_n(amps + (base | c.offsets[j]), tile, s + j * tile);
    fused_block_transform(s, length, tc.stride_unit, c, path);
    for (std::uint64_t j = 0; j < n; ++j) std::copy_n(s + j * tile, tile, amps + (base | c.offsets[j]));
  } else {
    // Blocks on bits 0 .. K-1 are adjacent: the tile is one region, block-major.
    std::copy_n(amps + base, length, s);
    fused_block_transform(s, length, 1, c, path);
    std::copy_n(s, length, amps + base);
  }
}

template <unsigned K>
void fused_group_kernel(const FusedGroupContext& gc, std::vector<Amp>& scratch, std::uint64_t g, Amp* amps,
                        FusedPath path) {
  constexpr std::uint64_t n = std::uint64_t{1} << K;
  const FusedContext& c = gc.block;
  check_context(c, K);
  // The last group may be shorter: with 10 blocks and G = 4, group 2 starts at block 8 and holds
  // 2.
  const std::uint64_t first = g * gc.group_blocks;
  KQ_CHECK(gc.group_blocks >= 1 && first < gc.nblocks, "group {} of {} blocks outside {} blocks", g,
           gc.group_blocks, gc.nblocks);
  const std::uint64_t count = std::min(gc.nblocks - first, gc.group_blocks);
  scratch.resize(count << K);
  Amp* s = scratch.data();
  const std::uint64_t* offsets = c.offsets.data();
  for (std::uint64_t t = 0; t < count; ++t) {
    const std::uint64_t base = block_expansion(c.masks, first + t);
    for (std::uint64_t j = 0; j < n; ++j) s[t * n + j] = amps[base | offsets[j]];
  }
  // Blocks lie block-major at multiples of n = 2^K and every stride 1 << i is below n, so no sweep
  // pairs amplitudes of two different blocks.
  fused_block_transform(s, count << K, 1, c, path);
  for (std::uint64_t t = 0; t < count; ++t) {
    const std::uint64_t base = block_expansion(c.masks, first + t);
    for (std::uint64_t j = 0; j < n; ++j) amps[base | offsets[j]] = s[t * n + j];
  }
}

template <unsigned K>
void fused_group_runner(Amp* amps, std::uint64_t len, std::span<const std::uint64_t> masks,
                        std::span<const Amp> matrices, std::span<const FoldedDiag> pre, std::span<const FoldedDiag> post,
                        bool parallel, std::uint64_t group_blocks, FusedPath path) {
  KQ_CHECK(masks.size() == K, "group runner of width {} given {} masks", K, masks.size());
  const FusedGroupContext gc =
      make_fused_group_context(make_fused_context(masks, matrices, pre, post), group_blocks, len);
  // With no whole block in the state there is nothing to do, and this return comes before the mask
  // check.
  if (gc.nblocks == 0) return;
  KQ_CHECK(masks.back() < len, "block mask {:#x} outside a state of length {}", masks.back(), len);
  // Rounded up without the sum, which would wrap for a group size near 2^64.
  const std::uint64_t groups = gc.nblocks / gc.group_blocks + (gc.nblocks % gc.group_blocks != 0 ? 1 : 0);
  pool::for_each_range(
      groups, pool::balanced_grain(groups),
      [&](std::uint64_t lo, std::uint64_t hi) {
        // This is the same thread-local double-precision scratch the chunk runner uses, so a
        // thread keeps one buffer across both kinds of step.
        std::vector<Amp>& scratch = fused_chunk_scratch<double>();
        for (std::uint64_t g = lo; g < hi; ++g) fused_group_kernel<K>(gc, scratch, g, amps, path);
        // The capacity is counted in amplitudes, not bytes.
        if (scratch.capacity() > kKeptScratch) std::vector<Amp>().swap(scratch);
      },
      parallel);
}

void fused_chunk_runner(Amp* amps, std::uint64_t len, const FusedContext& c, bool parallel, unsigned chunk_bits,
                        FusedPath path) {
  const unsigned k = c.k;
  KQ_CHECK(k >= 2 && k <= 10 && c.masks.size() == k, "chunk runner given a context of width {} with {} masks", k,
           c.masks.size());
  KQ_CHECK(c.matrices.size() >= 4 * std::size_t{k}, "fused block of width {} with {} matrix entries", k,
           c.matrices.size());
  for (const PhaseTable* table : {&c.pre, &c.post}) {
    KQ_CHECK(table->empty() || table->size() == c.block_size + 2, "block diagonal of {} entries for block size {}",
             table->size(), c.block_size);
  }
  // A state shorter than one block has no whole block, and fused_chunk_geometry would refuse it.
  if (len < c.block_size) return;
  const FusedChunkGeometry g = fused_chunk_geometry(c.masks, len, chunk_bits);
  // The period is a power of two (2, or twice the highest low block qubit's stride), so period - 1
  // serves as the entry mask of each run table.
  const std::uint64_t period = run_diagonal_period(g);
  const auto run_tables = [&](const PhaseTable& table) {
    std::vector<PhaseTable> out;
    if (table.empty()) return out;
    // Only the first 2^K entries are read; the two copied entries at the table's end are left out
    // of the cut.
    for (auto& entries : run_diagonal_entries(std::span<const Amp>(table.data(), c.block_size), g, period)) {
      out.push_back(PhaseTable::from_period(std::move(entries)));
    }
    return out;
  };
  const std::vector<PhaseTable> pre = run_tables(c.pre);
  const std::vector<PhaseTable> post = run_tables(c.post);
  const Amp* m = c.matrices.data();
  const bool simd = path != FusedPath::portable;
  // The pre diagonal rides on the first register group where it can.
  const bool fold_pre = simd && !pre.empty() && simd::pre_rides_on_sweeps(g.strides[0]);
  std::vector<const Amp*> pre_tables;
  for (const PhaseTable& t : pre) pre_tables.push_back(t.data());
  // Position p takes table p >> bits, which is its run, and entry p & (period - 1) inside that
  // table.
  const RunDiagonal<Amp> pre_diagonal{pre_tables.data(), g.bits, period - 1};
  // The post diagonal on the last group's stores.
  const bool fold_post = simd && !post.empty() && simd::post_rides_on_sweeps(g.strides[k - 1]);
  std::vector<const Amp*> post_tables;
  for (const PhaseTable& t : post) post_tables.push_back(t.data());
  const RunDiagonal<Amp> post_diagonal{post_tables.data(), g.bits, period - 1};
  for_each_fused_chunk<double>(amps, g, parallel, [&](const RunMap<Amp>& chunk, Amp* work) {
    // The AVX2 sweeps read and write the chunk where it lies; a diagonal of its own, or the
    // portable path, works on the contiguous buffer.
    const RunMap<Amp> buffer = RunMap<Amp>::linear(work);
    // The sweeps read the chunk where it lies only on the SIMD path when no separate pre pass is
    // needed; otherwise the chunk is first copied into `work`. When kh is 0, `work` is the chunk
    // itself, so chunk and buffer compare equal and both copies return at once.
    const RunMap<Amp> from = (pre.empty() || fold_pre) && simd ? chunk : buffer;
    const RunMap<Amp> to = (post.empty() || fold_post) && simd ? chunk : buffer;
    if (from == buffer) copy_runs(chunk, buffer, g.length);
    // An unfolded pre diagonal runs on `work`, which holds the chunk here, because `from` is the
    // buffer in every such case.
    if (!fold_pre) apply_run_diagonals(work, g.run, pre, path);
    if (simd) {
      simd::fused_sweeps_avx2(from, to, work, g.length, g.strides.data(), k, m, path == FusedPath::avx2_v2,
                              fold_pre ? &pre_diagonal : nullptr, fold_post ? &post_diagonal : nullptr);
    } else {
      // The portable path sweeps every local qubit over the contiguous buffer at its ascending
      // buffer stride.
      for (unsigned i = 0; i < k; ++i) simd::apply_1q_scalar(work, g.length, g.strides[i], m + 4 * std::size_t{i});
    }
    if (!fold_post) apply_run_diagonals(work, g.run, post, path);
    // The result goes back to the state only when it was left in the buffer and not written to the
    // chunk directly.
    if (to == buffer) {
      copy_runs(buffer, chunk, g.length);
    }
  });
}

// This instantiates the four templates for widths 2 to 10, the range the context and geometry
// checks accept; fused_chunk_runner is not a template and needs none.
#define KQ_FUSED_INSTANTIATE(K)                                                                                    \
  template void fused_block_kernel<K>(const FusedContext&, Amp*, std::uint64_t, FusedPath);                        \
  template void fused_tile_kernel<K>(const FusedTileContext&, std::vector<Amp>&, std::uint64_t, Amp*, FusedPath);  \
  template void fused_group_kernel<K>(const FusedGroupContext&, std::vector<Amp>&, std::uint64_t, Amp*, FusedPath); \
  template void fused_group_runner<K>(Amp*, std::uint64_t, std::span<const std::uint64_t>, std::span<const Amp>,   \
                                      std::span<const FoldedDiag>, std::span<const FoldedDiag>, bool, std::uint64_t, \
                                      FusedPath);

KQ_FUSED_INSTANTIATE(2)
KQ_FUSED_INSTANTIATE(3)
KQ_FUSED_INSTANTIATE(4)
KQ_FUSED_INSTANTIATE(5)
KQ_FUSED_INSTANTIATE(6)
KQ_FUSED_INSTANTIATE(7)
KQ_FUSED_INSTANTIATE(8)
KQ_FUSED_INSTANTIATE(9)
KQ_FUSED_INSTANTIATE(10)

}  // namespace kq
