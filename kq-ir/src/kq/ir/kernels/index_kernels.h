#pragma once
// Parallel index kernels: state operations that only move amplitudes (Toffoli, controlled
// SWAP, the GF(2)-linear permutation of a CNOT run, the X-gate block exchange). Each runs
// a per-index rule over [0, N) on the worker pool; no index writes what another index
// reads or writes, so every split of the range gives the same result.
//
// The element-moving kernels are templates over the amplitude type, shared by both
// precisions.
#include <algorithm>
#include <array>
#include <bit>
#include <complex>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq {

/// Toffoli gate: for every index i with both control bits set and the target bit clear,
/// exchanges amplitudes i and i | t. c1, c2, t are single-bit masks (1 << qubit), distinct,
/// below `len`; `len` (the state length) is a power of two. Runs on the pool when
/// `parallel` holds. A mask at or past `len` stops the call.
template <typename Amp>
void par_toffoli(std::uint64_t c1, std::uint64_t c2, std::uint64_t t, Amp* amps, std::uint64_t len,
                 bool parallel = true) {
  KQ_CHECK(std::has_single_bit(len) && (c1 | c2 | t) < len,
           "toffoli masks {:#x} {:#x} {:#x} outside a state of length {}", c1, c2, t, len);
  pool::for_each_range(
      len, pool::balanced_grain(len),
      [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi; ++i) {
          if ((i & c1) != 0 && (i & c2) != 0 && (i & t) == 0) std::swap(amps[i], amps[i | t]);
        }
      },
      parallel);
}

/// Controlled SWAP: for every index i with the control bit and bit a set and bit b clear,
/// exchanges amplitudes i and (i ^ a) | b. c, a, b are single-bit masks below `len` (a
/// power of two); a == b does nothing. A mask at or past `len` stops the call.
template <typename Amp>
void par_cswap(std::uint64_t c, std::uint64_t a, std::uint64_t b, Amp* amps, std::uint64_t len,
               bool parallel = true) {
  KQ_CHECK(std::has_single_bit(len) && (c | a | b) < len,
           "cswap masks {:#x} {:#x} {:#x} outside a state of length {}", c, a, b, len);
  pool::for_each_range(
      len, pool::balanced_grain(len),
      [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi; ++i) {
          if ((i & c) != 0 && (i & a) != 0 && (i & b) == 0) std::swap(amps[i], amps[(i ^ a) | b]);
        }
      },
      parallel);
}

/// Scatter form of a basis permutation: output[L(i)] = input[i] for i in [0, len), where
/// L(i) is the XOR of columns[k] over the set bits k of i. The caller guarantees that the
/// columns are linearly independent and below `len`, so every output slot is written once;
/// `output` and `input` are distinct lists of `len` amplitudes. An index with a set bit
/// beyond the columns, or an image at or past `len`, stops the call before that index is
/// written.
template <typename Amp>
void par_permute(std::span<const std::uint64_t> columns, Amp* output, const Amp* input, std::uint64_t len,
                 bool parallel = true) {
  // prefix[t] = columns[0] ^ ... ^ columns[t]: stepping i to i + 1 clears bits 0..t-1 and
  // sets bit t (t = trailing zeros of i + 1), so L(i + 1) = L(i) ^ prefix[t].
  std::array<std::uint64_t, 64> prefix{};
  const std::uint64_t ncols = columns.size() < 64 ? columns.size() : 64;
  std::uint64_t acc = 0;
  for (std::uint64_t k = 0; k < ncols; ++k) prefix[k] = acc ^= columns[k];
  pool::for_each_range(
      len, pool::balanced_grain(len),
      [&](std::uint64_t lo, std::uint64_t hi) {
        std::uint64_t image = 0;
        for (std::uint64_t rest = lo; rest != 0; rest &= rest - 1) {
          const auto k = static_cast<std::uint64_t>(std::countr_zero(rest));
          KQ_CHECK(k < ncols, "permutation index {} has bit {} beyond {} columns", lo, k, columns.size());
          image ^= columns[k];
        }
        for (std::uint64_t i = lo;;) {
          KQ_CHECK(image < len, "permutation image {:#x} of index {} outside length {}", image, i, len);
          output[image] = input[i];
          if (++i == hi) break;
          const auto t = static_cast<std::uint64_t>(std::countr_zero(i));
          KQ_CHECK(t < ncols, "permutation index {} has bit {} beyond {} columns", i, t, columns.size());
          image ^= prefix[t];
        }
      },
      parallel);
}

namespace simd {

/// X-gate exchange on run lengths `e` of 1 or 2, pieces [first, last): the 2e amplitudes of
/// a piece lie in one or two 256-bit registers, so the halves are exchanged by a permute or
/// by swapping the registers. Call only when simd_enabled().
void flip_short_runs_avx2(std::complex<double>* amps, std::uint64_t e, std::uint64_t first, std::uint64_t last);
void flip_short_runs_avx2(std::complex<float>* amps, std::uint64_t e, std::uint64_t first, std::uint64_t last);

}  // namespace simd

/// Block exchange of the X gate over any amplitude type: for each piece c in [0, pieces),
/// exchanges the runs [c*d, c*d + e) and [c*d + e, c*d + 2e); requires 2e <= d. When SIMD is
/// enabled and e >= 2 the runs go through `vector_swap(amps, a, b, count)`, else value by
/// value. Runs longer than 8192 are cut into sub-runs so that an X on a high qubit still
/// spreads over the workers; with SIMD on, runs of one or two amplitudes (d = 2e) move as
/// whole registers. The values moved are the same.
template <typename Amp, typename VectorSwap>
void par_swap_blocks_with(std::uint64_t d, std::uint64_t e, Amp* amps, std::uint64_t pieces, bool parallel,
                          VectorSwap&& vector_swap) {
  KQ_CHECK(e <= d / 2, "block swap with run length {} and period {}", e, d);
  if (e == 0 || pieces == 0) return;
  constexpr std::uint64_t kSubRun = 8192;
  const bool vector = e >= 2 && simd_enabled();
  if constexpr (std::is_same_v<Amp, std::complex<double>> || std::is_same_v<Amp, std::complex<float>>) {
    if (e <= 2 && d == 2 * e && simd_enabled()) {
      pool::for_each_range(
          pieces, pool::balanced_grain(pieces),
          [&](std::uint64_t lo, std::uint64_t hi) { simd::flip_short_runs_avx2(amps, e, lo, hi); }, parallel);
      return;
    }
  }
  const std::uint64_t run = std::min(e, kSubRun);
  const std::uint64_t subs = (e + run - 1) / run;
  const std::uint64_t tasks = pieces * subs;
  pool::for_each_range(
      tasks, pool::balanced_grain(tasks),
      [&](std::uint64_t lo, std::uint64_t hi) {
        // Task i is sub-run i % subs of piece i / subs; walk both without dividing per task.
        std::uint64_t piece = lo / subs, sub = lo % subs;
        for (std::uint64_t i = lo; i < hi; ++i) {
          const std::uint64_t offset = sub * run;
          const std::uint64_t a = piece * d + offset;
          const std::uint64_t count = std::min(run, e - offset);
          if (vector) {
            vector_swap(amps, a, a + e, count);
          } else {
            std::swap_ranges(amps + a, amps + a + count, amps + a + e);
          }
          if (++sub == subs) sub = 0, ++piece;
        }
      },
      parallel);
}

/// Block exchange of the X gate on double- or single-precision amplitudes:
/// `par_swap_blocks_with` and simd::swap_blocks. For target bit t: d = 2^(t+1), e = 2^t,
/// pieces = len / d.
template <simd::Amplitude Amp>
void par_swap_blocks(std::uint64_t d, std::uint64_t e, Amp* amps, std::uint64_t pieces, bool parallel = true);

}  // namespace kq
