#pragma once
// Executing a Perm step out of place: output[y] = input[L^-1(y)]. Either a gather through
// the step's byte tables (sequential writes, prefetched reads) or a scatter through its
// columns; KQ_PERM_SWEEP and KQ_PERM_PF steer the choice, read at every step.
#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <cstdint>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/plan/plan_step.h"

namespace kq::sv {

/// How a Perm step is executed.
struct SweepConfig {
  bool sweep = false;       ///< gather through the tables (else scatter through the columns)
  std::uint64_t pf = 32;    ///< prefetch distance of the gather, in amplitudes, at least 1
  std::uint64_t tables = 0; ///< number of byte tables, 1 to 3, when sweeping
};

/// Gather unless the step has no tables, KQ_PERM_SWEEP is exactly "0", or the tables are
/// not 1 to 3; the prefetch distance is KQ_PERM_PF (trimmed, default 32, 0 becomes 1).
SweepConfig perm_sweep_config(const plan::PermStep& step);

namespace detail {

// L^-1(y) through T byte tables: table b is indexed by byte b of y.
template <unsigned T>
inline std::uint64_t gather_index(const std::uint64_t* tables, std::uint64_t y) {
  std::uint64_t x = tables[y & 255];
  if constexpr (T >= 2) x ^= tables[256 + ((y >> 8) & 255)];
  if constexpr (T >= 3) x ^= tables[512 + ((y >> 16) & 255)];
  return x;
}

// The gather over [s, e) in ascending order, for states too short to tile: all but the
// last pf outputs prefetch the source pf ahead.
template <unsigned T, typename Amp>
void gather_range(const std::uint64_t* tables, const Amp* input, Amp* output, std::uint64_t s, std::uint64_t e,
                  std::uint64_t pf) {
  const std::uint64_t m = (e > s && e - s > pf) ? e - pf : s;
  for (std::uint64_t y = s; y < m; ++y) {
    __builtin_prefetch(input + gather_index<T>(tables, y + pf));
    output[y] = input[gather_index<T>(tables, y)];
  }
  for (std::uint64_t y = m; y < e; ++y) output[y] = input[gather_index<T>(tables, y)];
}

// Tiles of the gather that complete cache lines on both sides. A plain gather writes whole
// output lines but, when L^-1 scatters neighbouring outputs, reads only part of each input
// line and comes back for the rest much later. A tile is a coset base ^ S of the subspace S
// spanned by the output line bits and by L of the input line bits: its outputs and its
// inputs are whole lines. Bases have a zero at every hole (the line bits and one pivot bit
// per extra direction of S), so expanding a tile index t into the holes lists every base.
struct GatherTiles {
  unsigned holes = 0;                         // dimension of S
  std::array<unsigned, 8> hole_bits{};        // ascending
  std::array<std::uint64_t, 64> members{};    // the 2^holes elements of S, line runs in order
  std::array<std::uint64_t, 64> sources{};    // L^-1 of each member
  std::uint64_t count = 0;                    // tiles: len >> holes
};

// Tiles for amplitudes of `amp_bytes` bytes, or none (count 0) when the state is shorter
// than a line or S does not fit the tables.
inline GatherTiles gather_tiles(std::span<const std::uint64_t> columns, const std::uint64_t* tables,
                                unsigned table_count, std::uint64_t len, std::size_t amp_bytes) {
  GatherTiles g;
  const unsigned line_bits = amp_bytes >= 64 ? 0U : static_cast<unsigned>(std::countr_zero(64 / amp_bytes));
  if (line_bits == 0 || columns.size() < line_bits || len < (std::uint64_t{1} << (2 * line_bits))) return g;
  const std::uint64_t low = (std::uint64_t{1} << line_bits) - 1;
  std::array<std::uint64_t, 3> extra{};  // reduced directions, each with its own highest bit
  unsigned extras = 0;
  for (unsigned b = 0; b < line_bits; ++b) {
    std::uint64_t v = columns[b] & ~low;
    for (unsigned k = 0; k < extras; ++k) {
      if (v & (std::uint64_t{1} << (63 - std::countl_zero(extra[k])))) v ^= extra[k];
    }
    if (v != 0) extra[extras++] = v;
  }
  // Holes ascending: the line bits, then the pivots (all above them) in order.
  for (unsigned b = 0; b < line_bits; ++b) g.hole_bits[b] = b;
  g.holes = line_bits;
  for (unsigned k = 0; k < extras; ++k) {
    const auto pivot = static_cast<unsigned>(63 - std::countl_zero(extra[k]));
    unsigned at = g.holes++;
    for (; at > line_bits && g.hole_bits[at - 1] > pivot; --at) g.hole_bits[at] = g.hole_bits[at - 1];
    g.hole_bits[at] = pivot;
  }
  const std::uint64_t run = std::uint64_t{1} << line_bits;
  for (std::uint64_t c = 0; c < (std::uint64_t{1} << extras); ++c) {
    std::uint64_t v = 0;
    for (unsigned k = 0; k < extras; ++k) {
      if ((c >> k) & 1) v ^= extra[k];
    }
    for (std::uint64_t j = 0; j < run; ++j) {
      const std::uint64_t m = v | j;
      KQ_CHECK(m < len, "perm tile member {} outside {} amplitudes", m, len);
      std::uint64_t x = 0;
      for (unsigned t = 0; t < table_count; ++t) x ^= tables[256 * t + ((m >> (8 * t)) & 255)];
      g.members[c * run + j] = m;
      g.sources[c * run + j] = x;
    }
  }
  g.count = len >> g.holes;
  return g;
}

// Base of tile t: a zero bit inserted at every hole, lowest first.
inline std::uint64_t tile_base(const GatherTiles& g, std::uint64_t t) {
  for (unsigned h = 0; h < g.holes; ++h) {
    const std::uint64_t below = (std::uint64_t{1} << g.hole_bits[h]) - 1;
    t = (t & below) | ((t & ~below) << 1);
  }
  return t;
}

// Tiles [first, last): every member of a tile in turn; the sources of the tile `ahead`
// tiles on are prefetched.
template <unsigned T, typename Amp>
void gather_tiles_range(const GatherTiles& g, const std::uint64_t* tables, const Amp* input, Amp* output,
                        std::uint64_t first, std::uint64_t last, std::uint64_t ahead) {
  const std::uint64_t size = std::uint64_t{1} << g.holes;
  for (std::uint64_t t = first; t < last; ++t) {
    if (t + ahead < last) {
      const std::uint64_t pb = gather_index<T>(tables, tile_base(g, t + ahead));
      for (std::uint64_t i = 0; i < size; ++i) __builtin_prefetch(input + (pb ^ g.sources[i]));
    }
    const std::uint64_t base = tile_base(g, t);
    const std::uint64_t src = gather_index<T>(tables, base);
    for (std::uint64_t i = 0; i < size; ++i) output[base ^ g.members[i]] = input[src ^ g.sources[i]];
  }
}

template <typename Amp>
void permute_tiles(const SweepConfig& cfg, const GatherTiles& g, const std::uint64_t* tables, const Amp* input,
                   Amp* output, std::uint64_t first, std::uint64_t last) {
  const std::uint64_t ahead = std::max<std::uint64_t>(1, cfg.pf >> g.holes);
  switch (cfg.tables) {
    case 1:
      gather_tiles_range<1>(g, tables, input, output, first, last, ahead);
      return;
    case 2:
      gather_tiles_range<2>(g, tables, input, output, first, last, ahead);
      return;
    case 3:
      gather_tiles_range<3>(g, tables, input, output, first, last, ahead);
      return;
    default:
      stopf("permutation with {} byte tables", cfg.tables);
  }
}

template <typename Amp>
void permute_gather(const SweepConfig& cfg, const std::uint64_t* tables, const Amp* input, Amp* output,
                    std::uint64_t s, std::uint64_t e) {
  switch (cfg.tables) {
    case 1:
      gather_range<1>(tables, input, output, s, e, cfg.pf);
      return;
    case 2:
      gather_range<2>(tables, input, output, s, e, cfg.pf);
      return;
    case 3:
      gather_range<3>(tables, input, output, s, e, cfg.pf);
      return;
    default:
      stopf("permutation with {} byte tables", cfg.tables);
  }
}

}  // namespace detail

/// Writes output[y] = input[L^-1(y)] for y < len, for any amplitude type (the values are
/// only moved). `output` is a distinct list of at least `len` amplitudes. `parallel` is the
/// run's flag: the gather then runs in pieces of at least 8192 amplitudes, about eight per
/// worker, the scatter as par_permute.
template <typename Amp>
void apply_perm_step(const plan::PermStep& step, const Amp* input, Amp* output, std::uint64_t len, bool parallel) {
  const SweepConfig cfg = perm_sweep_config(step);
  if (!cfg.sweep) {
    par_permute<Amp>(step.columns, output, input, len, parallel);
    return;
  }
  // Each table index stays inside the tables: t tables cover the low 8t bits of y.
  KQ_CHECK(len <= (std::uint64_t{1} << (8 * cfg.tables)), "permutation of {} amplitudes with {} tables", len,
           cfg.tables);
  const detail::GatherTiles tiles = detail::gather_tiles(step.columns, step.tables.data(),
                                                          static_cast<unsigned>(cfg.tables), len, sizeof(Amp));
  const auto workers = static_cast<std::uint64_t>(std::max(pool::worker_count(), 1));
  const std::uint64_t s = len / (8 * workers);
  const std::uint64_t piece = s <= 8192 ? 8192 : (s + 7) / 8 * 8;
  pool::for_each_range(
      len, piece,
      [&](std::uint64_t lo, std::uint64_t hi) {
        if (tiles.count == 0) {
          detail::permute_gather(cfg, step.tables.data(), input, output, lo, hi);
          return;
        }
        // The same pieces counted in tiles: the tile order, not the output order, is cut.
        const std::uint64_t per = std::max<std::uint64_t>(1, piece >> tiles.holes);
        const std::uint64_t first = std::min(tiles.count, lo / piece * per);
        const std::uint64_t last = hi == len ? tiles.count : std::min(tiles.count, hi / piece * per);
        detail::permute_tiles(cfg, tiles, step.tables.data(), input, output, first, last);
      },
      parallel);
}

}  // namespace kq::sv
