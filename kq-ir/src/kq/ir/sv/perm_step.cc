#include "kq/ir/sv/perm_step.h"

#include <algorithm>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/base/settings.h"
#include "kq/ir/kernels/index_kernels.h"

namespace kq::sv {
namespace {

using cd = std::complex<double>;

// L^-1(y) through t byte tables: table b is indexed by byte b of y.
template <unsigned T>
inline std::uint64_t gather_index(const std::uint64_t* tables, std::uint64_t y) {
  std::uint64_t x = tables[y & 255];
  if constexpr (T >= 2) x ^= tables[256 + ((y >> 8) & 255)];
  if constexpr (T >= 3) x ^= tables[512 + ((y >> 16) & 255)];
  return x;
}

// The gather over [s, e): all but the last pf outputs prefetch the source pf ahead.
template <unsigned T>
void gather_range(const std::uint64_t* tables, const cd* input, cd* output, std::uint64_t s, std::uint64_t e,
                  std::uint64_t pf) {
  const std::uint64_t m = (e > s && e - s > pf) ? e - pf : s;
  for (std::uint64_t y = s; y < m; ++y) {
    __builtin_prefetch(input + gather_index<T>(tables, y + pf));
    output[y] = input[gather_index<T>(tables, y)];
  }
  for (std::uint64_t y = m; y < e; ++y) output[y] = input[gather_index<T>(tables, y)];
}

void permute_gather(const SweepConfig& cfg, const std::uint64_t* tables, const cd* input, cd* output,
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

}  // namespace

SweepConfig perm_sweep_config(const PermStep& step) {
  SweepConfig cfg;
  if (step.tables.empty() || settings::is_exactly("KQ_PERM_SWEEP", "0")) return cfg;
  const std::uint64_t t = step.tables.size() / 256;
  if (t < 1 || t > 3) return cfg;
  cfg.sweep = true;
  cfg.tables = t;
  cfg.pf = std::max<std::uint64_t>(settings::read_unsigned("KQ_PERM_PF", 32, /*trim=*/true), 1);
  return cfg;
}

void apply_perm_step(const PermStep& step, const cd* input, cd* output, std::uint64_t len, bool parallel) {
  const SweepConfig cfg = perm_sweep_config(step);
  if (!cfg.sweep) {
    par_permute<cd>(step.columns, output, input, len, parallel);
    return;
  }
  // Each table index stays inside the tables: t tables cover the low 8t bits of y.
  KQ_CHECK(len <= (std::uint64_t{1} << (8 * cfg.tables)), "permutation of {} amplitudes with {} tables", len,
           cfg.tables);
  if (!parallel) {
    permute_gather(cfg, step.tables.data(), input, output, 0, len);
    return;
  }
  const auto workers = static_cast<std::uint64_t>(std::max(pool::worker_count(), 1));
  const std::uint64_t s = len / (8 * workers);
  const std::uint64_t piece = s <= 8192 ? 8192 : (s + 7) / 8 * 8;
  const std::uint64_t count = (len + piece - 1) / piece;
  pool::parallel_for(
      0, count,
      [&](std::uint64_t c) {
        permute_gather(cfg, step.tables.data(), input, output, c * piece, std::min(len, (c + 1) * piece));
      },
      true);
}

}  // namespace kq::sv
