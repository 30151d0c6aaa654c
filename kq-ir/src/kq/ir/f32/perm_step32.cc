/*
 * Carries out a permutation step out of place, output[y] = input[L^-1(y)], in one of two ways. One
 * is the scatter through step.columns. The other is a gather whose source index XOR-combines up to
 * three 256-entry tables, one for each byte of y. apply_perm_step asks perm_sweep_config which way
 * to take and, for a parallel gather, splits [0, len) into pieces that pool tasks hand to
 * permute_gather by index. Each piece writes its own output range and only reads the input and
 * tables.
 */
#include "kq/ir/f32/perm_step32.h"

#include <algorithm>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/sv/perm_step.h"

namespace kq::f32lane {
namespace {

// L^-1(y) through T byte tables: table b is indexed by byte b of y.
template <unsigned T>
inline std::uint64_t source_of(const std::uint64_t* tables, std::uint64_t y) {
  std::uint64_t x = tables[y & 255];
  if constexpr (T >= 2) x ^= tables[256 + ((y >> 8) & 255)];
  if constexpr (T >= 3) x ^= tables[512 + ((y >> 16) & 255)];
  return x;
}

template <unsigned T>
void gather_range(const std::uint64_t* tables, const c32* input, c32* output, std::uint64_t s, std::uint64_t e,
                  std::uint64_t pf) {
  // Prefetching stops at m, so y + pf stays below e in the first loop. For example, s = 0, e =
  // 100, pf = 16 gives m = 84. A piece of pf entries or fewer gets m = s and runs only the plain
  // loop.
  const std::uint64_t m = (e > s && e - s > pf) ? e - pf : s;
  for (std::uint64_t y = s; y < m; ++y) {
    __builtin_prefetch(input + source_of<T>(tables, y + pf));
    output[y] = input[source_of<T>(tables, y)];
  }
  for (std::uint64_t y = m; y < e; ++y) output[y] = input[source_of<T>(tables, y)];
}

}  // namespace

void permute_gather(std::uint64_t piece, std::uint64_t len, const c32* input, c32* output,
                    const sv::PermStep& step, std::uint64_t pf, std::uint64_t x) {
  const std::uint64_t s = x * piece;
  const std::uint64_t e = std::min(len, s + piece);
  if (e <= s) return;
  const std::uint64_t count = step.tables.size() / 256;
  // A table count of 0 or above 3 maps to 3 tables; with 0 tables the check below then fails.
  const unsigned used = count == 1 ? 1 : count == 2 ? 2 : 3;
  // Byte b of any y in the piece indexes table b: the tables must cover them all.
  KQ_CHECK(step.tables.size() >= 256 * std::uint64_t{used} && (e - 1) >> (8 * used) == 0,
           "permutation of {} amplitudes with {} table entries", len, step.tables.size());
  const std::uint64_t* t = step.tables.data();
  // Each case fixes the table count at compile time, so the XORs for unused tables drop out of the
  // loop.
  switch (used) {
    case 1:
      gather_range<1>(t, input, output, s, e, pf);
      return;
    case 2:
      gather_range<2>(t, input, output, s, e, pf);
      return;
    default:
      gather_range<3>(t, input, output, s, e, pf);
      return;
  }
}

void apply_perm_step(const sv::PermStep& step, const c32* input, c32* output, std::uint64_t len, bool parallel) {
  const sv::SweepConfig cfg = sv::perm_sweep_config(step);
  if (!cfg.sweep) {
    par_permute<c32>(step.columns, output, input, len, parallel);
    return;
  }
  if (!parallel) {
    // The serial gather is one piece covering the whole list.
    permute_gather(len, len, input, output, step, cfg.pf, 0);
    return;
  }
  const auto workers = static_cast<std::uint64_t>(std::max(pool::worker_count(), 1));
  // This aims at eight pieces per worker, with pieces at least 8192 long and otherwise a multiple
  // of 8. For example, len = 2^20 with 4 workers gives s = 32768, piece 32768 and 32 pieces, while
  // len = 2^16 gives s = 2048, so piece 8192 and 8 pieces.
  const std::uint64_t s = len / (8 * workers);
  const std::uint64_t piece = s <= 8192 ? 8192 : (s + 7) / 8 * 8;
  const std::uint64_t count = (len + piece - 1) / piece;
  pool::parallel_for(
      0, count, [&](std::uint64_t x) { permute_gather(piece, len, input, output, step, cfg.pf, x); }, true);
}

}  // namespace kq::f32lane
