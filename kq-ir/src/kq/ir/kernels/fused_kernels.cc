#include "kq/ir/kernels/fused_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/diag_kernels.h"
#include "kq/ir/kernels/index_pieces.h"
#include "kq/ir/kernels/pair_kernels.h"

namespace kq {
namespace {

using Amp = std::complex<double>;

// Scratch of the group runner, one per thread and kept between steps so that the steady
// state allocates nothing; a buffer grown past a tile's worth is released after use.
constexpr std::size_t kKeptScratch = 65536;

std::vector<Amp>& runner_scratch() {
  thread_local std::vector<Amp> scratch;
  return scratch;
}

void apply_block_diagonal(Amp* buffer, std::uint64_t length, const PhaseTable& table, FusedPath path) {
  if (table.empty()) return;
  if (path != FusedPath::portable) {
    simd::scale_by_table_avx2(buffer, table.data(), length, 0, table.period());
    return;
  }
  const std::uint64_t mask = table.mask();
  const Amp* entries = table.data();
  for (std::uint64_t p = 0; p < length; ++p) buffer[p] = simd::mul_plain(buffer[p], entries[p & mask]);
}

// One matrix on every pair (p, p + stride) of the buffer, in the path's form.
void apply_pair_sweep(Amp* buffer, std::uint64_t length, std::uint64_t stride, const Amp* m, FusedPath path) {
  switch (path) {
    case FusedPath::portable:
      simd::apply_1q_scalar(buffer, length, stride, m);
      break;
    case FusedPath::avx2:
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

// A block diagonal cut into one table per run of a chunk: entry x of run r is the block
// entry of the local index whose low bits are the block-qubit bits of x and whose high
// bits are r. `period` covers every low block qubit.
std::vector<PhaseTable> run_diagonals(const PhaseTable& table, std::span<const unsigned> low_qubits,
                                      std::uint64_t runs, std::uint64_t period) {
  std::vector<PhaseTable> out;
  if (table.empty()) return out;
  out.reserve(runs);
  for (std::uint64_t r = 0; r < runs; ++r) {
    std::vector<Amp> entries(period);
    for (std::uint64_t x = 0; x < period; ++x) {
      std::uint64_t local = r << low_qubits.size();
      for (std::size_t i = 0; i < low_qubits.size(); ++i) local |= ((x >> low_qubits[i]) & 1U) << i;
      KQ_CHECK(local < table.period(), "local index {} beyond a block diagonal of {}", local, table.period());
      entries[x] = table.entries[local];
    }
    out.push_back(PhaseTable::from_period(std::move(entries)));
  }
  return out;
}

void apply_run_diagonals(Amp* buffer, std::uint64_t run, const std::vector<PhaseTable>& tables, FusedPath path) {
  for (std::size_t r = 0; r < tables.size(); ++r) apply_block_diagonal(buffer + r * run, run, tables[r], path);
}

void check_context(const FusedContext& c, unsigned k) {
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
    KQ_CHECK(table->empty() || table->size() == c.block_size + 2, "block diagonal of {} entries for block size {}",
             table->size(), c.block_size);
  }
  apply_block_diagonal(buffer, length, c.pre, path);
  for (unsigned i = 0; i < k; ++i) {
    apply_pair_sweep(buffer, length, stride_unit << i, c.matrices.data() + 4 * std::size_t{i}, path);
  }
  apply_block_diagonal(buffer, length, c.post, path);
}

template <unsigned K>
void fused_block_kernel(const FusedContext& c, Amp* amps, std::uint64_t b, FusedPath path) {
  constexpr std::uint64_t n = std::uint64_t{1} << K;
  check_context(c, K);
  const std::uint64_t base = block_expansion(c.masks, b);
  const std::uint64_t* offsets = c.offsets.data();
  BlockBuffer<K> buf;
  for (std::uint64_t j = 0; j < n; ++j) buf.v[j] = amps[base | offsets[j]];
  fused_block_transform(buf.v, n, 1, c, path);
  for (std::uint64_t j = 0; j < n; ++j) amps[base | offsets[j]] = buf.v[j];
}

template <unsigned K>
void fused_tile_kernel(const FusedTileContext& tc, std::vector<Amp>& scratch, std::uint64_t t, Amp* amps,
                       FusedPath path) {
  constexpr std::uint64_t n = std::uint64_t{1} << K;
  const FusedContext& c = tc.block;
  check_context(c, K);
  KQ_CHECK(tc.low_bit == 0 || (c.pre.empty() && c.post.empty()), "tile above bit 0 with folded diagonals");
  const std::uint64_t tile = tc.tile_blocks;
  const std::uint64_t length = tile << K;
  scratch.resize(length);
  Amp* s = scratch.data();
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
  if (gc.nblocks == 0) return;
  KQ_CHECK(masks.back() < len, "block mask {:#x} outside a state of length {}", masks.back(), len);
  // Rounded up without the sum, which would wrap for a group size near 2^64.
  const std::uint64_t groups = gc.nblocks / gc.group_blocks + (gc.nblocks % gc.group_blocks != 0 ? 1 : 0);
  for_each_piece(
      groups,
      [&](std::uint64_t lo, std::uint64_t hi) {
        std::vector<Amp>& scratch = runner_scratch();
        for (std::uint64_t g = lo; g < hi; ++g) fused_group_kernel<K>(gc, scratch, g, amps, path);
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
  if (len < c.block_size) return;
  KQ_CHECK(std::has_single_bit(len) && c.masks.back() < len, "block mask {:#x} outside a state of length {}",
           c.masks.back(), len);
  const auto n = static_cast<unsigned>(std::countr_zero(len));
  std::array<unsigned, 10> q{};
  for (unsigned i = 0; i < k; ++i) q[i] = static_cast<unsigned>(std::countr_zero(c.masks[i]));
  const auto high_count = [&](unsigned bits) {
    return static_cast<unsigned>(std::count_if(q.begin(), q.begin() + k, [&](unsigned b) { return b >= bits; }));
  };
  // Lowering the run bits by one adds at most one high qubit, so the first fit is the largest.
  // Runs of at least two amplitudes keep every table multiply on its paired form.
  unsigned bits = std::max(1U, std::min(chunk_bits, n));
  while (bits > 1 && bits + high_count(bits) > chunk_bits) --bits;
  const unsigned kh = high_count(bits);
  const unsigned kl = k - kh;
  const std::uint64_t run = std::uint64_t{1} << bits;
  const std::uint64_t runs = std::uint64_t{1} << kh;
  const std::uint64_t length = run << kh;
  const std::uint64_t chunks = len >> (bits + kh);

  std::array<std::uint64_t, 10> chunk_masks{};  // high block qubits, in units of runs
  std::array<std::uint64_t, 10> strides{};
  for (unsigned i = 0; i < k; ++i) {
    if (i < kl) {
      strides[i] = c.masks[i];
    } else {
      chunk_masks[i - kl] = c.masks[i] >> bits;
      strides[i] = run << (i - kl);
    }
  }
  const std::span<const std::uint64_t> high_masks(chunk_masks.data(), kh);
  const std::vector<std::uint64_t> run_offsets =
      collect_block_offsets(std::span<const std::uint64_t>(c.masks.data() + kl, kh), kh, 0, runs);
  const std::uint64_t period = kl == 0 ? 2 : std::max<std::uint64_t>(2, std::uint64_t{2} << q[kl - 1]);
  const std::span<const unsigned> low_qubits(q.data(), kl);
  const std::vector<PhaseTable> pre = run_diagonals(c.pre, low_qubits, runs, period);
  const std::vector<PhaseTable> post = run_diagonals(c.post, low_qubits, runs, period);

  for_each_piece(
      chunks,
      [&](std::uint64_t lo, std::uint64_t hi) {
        std::vector<Amp>& scratch = runner_scratch();
        for (std::uint64_t x = lo; x < hi; ++x) {
          const std::uint64_t base = block_expansion(high_masks, x) << bits;
          Amp* s = amps + base;
          if (kh > 0) {
            scratch.resize(length);
            s = scratch.data();
            for (std::uint64_t r = 0; r < runs; ++r) std::copy_n(amps + (base | run_offsets[r]), run, s + r * run);
          }
          apply_run_diagonals(s, run, pre, path);
          for (unsigned i = 0; i < k; ++i) {
            apply_pair_sweep(s, length, strides[i], c.matrices.data() + 4 * std::size_t{i}, path);
          }
          apply_run_diagonals(s, run, post, path);
          if (kh > 0) {
            for (std::uint64_t r = 0; r < runs; ++r) std::copy_n(s + r * run, run, amps + (base | run_offsets[r]));
          }
        }
        if (scratch.capacity() > kKeptScratch) std::vector<Amp>().swap(scratch);
      },
      parallel);
}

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
