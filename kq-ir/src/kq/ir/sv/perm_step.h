#pragma once
// Executing a Perm step out of place: output[y] = input[L^-1(y)]. Either a gather through
// the step's byte tables (sequential writes, prefetched reads) or a scatter through its
// columns; KQ_PERM_SWEEP and KQ_PERM_PF steer the choice, read at every step.
#include <algorithm>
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

// The bytes of y above the lowest, through tables 1 and 2: constant over 256 outputs.
template <unsigned T>
inline std::uint64_t gather_high(const std::uint64_t* tables, std::uint64_t y) {
  std::uint64_t x = 0;
  if constexpr (T >= 2) x ^= tables[256 + ((y >> 8) & 255)];
  if constexpr (T >= 3) x ^= tables[512 + ((y >> 16) & 255)];
  return x;
}

// The gather over [s, e): all but the last pf outputs prefetch the source pf ahead. The
// high-byte part of L^-1 is looked up once per 256 outputs.
template <unsigned T, typename Amp>
void gather_range(const std::uint64_t* tables, const Amp* input, Amp* output, std::uint64_t s, std::uint64_t e,
                  std::uint64_t pf) {
  const std::uint64_t m = (e > s && e - s > pf) ? e - pf : s;
  std::uint64_t y = s;
  if (pf < 256) {
    while (y < m) {
      const std::uint64_t block = y & ~std::uint64_t{255};
      const std::uint64_t high = gather_high<T>(tables, block);
      const std::uint64_t next = gather_high<T>(tables, block + 256);
      // Prefetch targets inside this block of 256, then in the next one.
      const std::uint64_t same_end = std::min(m, block + 256 - pf);
      for (; y < same_end; ++y) {
        __builtin_prefetch(input + (high ^ tables[(y + pf) & 255]));
        output[y] = input[high ^ tables[y & 255]];
      }
      const std::uint64_t end = std::min(m, block + 256);
      for (; y < end; ++y) {
        __builtin_prefetch(input + (next ^ tables[(y + pf) & 255]));
        output[y] = input[high ^ tables[y & 255]];
      }
    }
  } else {
    for (; y < m; ++y) {
      __builtin_prefetch(input + gather_index<T>(tables, y + pf));
      output[y] = input[gather_index<T>(tables, y)];
    }
  }
  for (; y < e; ++y) output[y] = input[gather_index<T>(tables, y)];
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
  if (!parallel) {
    detail::permute_gather(cfg, step.tables.data(), input, output, 0, len);
    return;
  }
  const auto workers = static_cast<std::uint64_t>(std::max(pool::worker_count(), 1));
  const std::uint64_t s = len / (8 * workers);
  const std::uint64_t piece = s <= 8192 ? 8192 : (s + 7) / 8 * 8;
  const std::uint64_t count = (len + piece - 1) / piece;
  pool::parallel_for(
      0, count,
      [&](std::uint64_t c) {
        detail::permute_gather(cfg, step.tables.data(), input, output, c * piece, std::min(len, (c + 1) * piece));
      },
      true);
}

}  // namespace kq::sv
