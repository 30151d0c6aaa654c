#include "kq/ir/dm/public_layout.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "kq/ir/base/pool.h"
#include "kq/ir/base/timer.h"
#include "kq/ir/dm/density_matrix_state.h"

namespace kq::dm {
namespace {

using cd = std::complex<double>;

constexpr std::uint64_t kTile = 32;

// Rows of a pass per piece: a few pieces per worker, for balance.
std::uint64_t row_grain(std::uint64_t count) { return pool::balanced_grain(count, 4); }

// Row r of `m` (D entries) with the entry at column c moved to column rev(c).
void reverse_row(cd* row, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
  for (const auto& [i, j] : pairs) std::swap(row[i], row[j]);
}

void transpose_copy(const cd* e, cd* t, std::uint64_t d, bool parallel) {
  if (d < kTile) {
    for (std::uint64_t r = 0; r < d; ++r)
      for (std::uint64_t c = 0; c < d; ++c) t[c * d + r] = e[r * d + c];
    return;
  }
  // Strip s: source rows [32s, 32s + 32); each destination write is a run of 32 entries.
  pool::parallel_for(
      0, d / kTile,
      [&](std::uint64_t s) {
        const std::uint64_t r0 = s * kTile;
        for (std::uint64_t c0 = 0; c0 < d; c0 += kTile)
          for (std::uint64_t c = c0; c < c0 + kTile; ++c) {
            cd* dst = t + c * d + r0;
            for (std::uint64_t j = 0; j < kTile; ++j) dst[j] = e[(r0 + j) * d + c];
          }
      },
      parallel);
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_bit_reversal_pairs(unsigned n, std::uint64_t lo,
                                                                                std::uint64_t hi) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::uint64_t i = lo; i < hi; ++i) {
    const std::uint64_t r = reverse_low_bits(i, n);
    if (i < r) out.emplace_back(i, r);
  }
  return out;
}

std::vector<std::uint64_t> collect_bit_reversal_fixed_points(unsigned n, std::uint64_t lo, std::uint64_t hi) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = lo; i < hi; ++i) {
    if (reverse_low_bits(i, n) == i) out.push_back(i);
  }
  return out;
}

PublicCopyTimes dm_public_copy(const cd* engine, cd* out, unsigned n) {
  const std::uint64_t d = std::uint64_t{1} << n;
  const bool parallel = d >= kTile;
  PublicCopyTimes times;
  Stopwatch sw;
  transpose_copy(engine, out, d, parallel);  // out[c * D + r] = rho(c, r): row = ket
  times.pass1_ms = sw.elapsed_ms();
  sw.restart();
  // Row R of the result is ket rev(R) with its columns reversed: exchange the rows of each
  // pair (r, rev r) reversing both, then reverse the fixed rows.
  const auto pairs = collect_bit_reversal_pairs(n, 0, d);
  pool::for_each_range(
      pairs.size(), row_grain(pairs.size()),
      [&](std::uint64_t b, std::uint64_t e) {
        std::vector<cd> scratch(d);
        for (std::uint64_t k = b; k < e; ++k) {
          cd* row_r = out + pairs[k].first * d;
          cd* row_s = out + pairs[k].second * d;
          std::copy(row_s, row_s + d, scratch.begin());
          reverse_row(scratch.data(), pairs);
          reverse_row(row_r, pairs);
          std::copy(row_r, row_r + d, row_s);
          std::copy(scratch.begin(), scratch.end(), row_r);
        }
      },
      parallel);
  const auto fixed = collect_bit_reversal_fixed_points(n, 0, d);
  pool::for_each_range(
      fixed.size(), row_grain(fixed.size()),
      [&](std::uint64_t b, std::uint64_t e) {
        for (std::uint64_t k = b; k < e; ++k) reverse_row(out + fixed[k] * d, pairs);
      },
      parallel);
  times.pass23_ms = sw.elapsed_ms();
  return times;
}

void dm_permute_public_in_place(cd* rho, unsigned n) {
  const std::uint64_t d = std::uint64_t{1} << n;
  std::vector<std::uint64_t> rev(d);
  for (std::uint64_t i = 0; i < d; ++i) rev[i] = reverse_low_bits(i, n);
  pool::parallel_for(
      0, d,
      [&](std::uint64_t a) {
        const std::uint64_t ra = rev[a];
        for (std::uint64_t i = 0; i < d; ++i) {
          const std::uint64_t e = a * d + i, p = rev[i] * d + ra;
          if (e < p) std::swap(rho[e], rho[p]);
        }
      },
      d >= kTile);
}

std::vector<cd> engine_from_row_major(std::span<const cd> rows, unsigned n) {
  const std::uint64_t d = std::uint64_t{1} << n;
  std::vector<cd> engine(d * d);
  for (std::uint64_t c = 0; c < d; ++c) {
    for (std::uint64_t r = 0; r < d; ++r) engine[r + c * d] = rows[r * d + c];
  }
  return engine;
}

}  // namespace kq::dm
