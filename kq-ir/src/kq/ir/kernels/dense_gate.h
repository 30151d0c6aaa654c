#pragma once
// Dense gate steps on any amplitude type, shared by every engine that holds a state vector:
// a two-qubit product with its fixed summation order and the general k-qubit product.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/dense_gate_avx2.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq {

namespace detail {

// Inserts a zero bit at position p: the bits from p upwards move up by one.
inline std::uint64_t insert_zero(std::uint64_t x, std::uint64_t p) {
  const std::uint64_t low = x & ((std::uint64_t{1} << p) - 1);
  return low | ((x - low) << 1);
}

inline void require_side(const Eigen::MatrixXcd& m, Eigen::Index side) {
  KQ_CHECK(m.rows() >= side && m.cols() >= side, "gate matrix of {}x{} is smaller than {}x{}", m.rows(),
           m.cols(), side, side);
}

// A matrix entry in the amplitude type: unchanged in double precision, narrowed (each part
// rounded to nearest) in single precision.
template <typename Amp>
Amp entry_as(const std::complex<double>& z) {
  using Real = typename Amp::value_type;
  return Amp(static_cast<Real>(z.real()), static_cast<Real>(z.imag()));
}

}  // namespace detail

/// Portable form of `apply_two_qubit_dense`, one group at a time; the reference of the
/// vector form, which gives the same bits.
template <typename Amp>
void apply_two_qubit_dense_portable(Amp* amps, std::uint64_t len, std::uint64_t q0, std::uint64_t q1,
                                    std::uint64_t mask0, std::uint64_t mask1, const std::array<Amp, 16>& m,
                                    bool parallel) {
  const std::uint64_t lo = std::min(q0, q1), hi = std::max(q0, q1);
  const std::uint64_t groups = len / 4;
  pool::for_each_range(
      groups, pool::balanced_grain(groups),
      [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t i = first; i < last; ++i) {
          const std::uint64_t base = detail::insert_zero(detail::insert_zero(i, lo), hi);
          const std::uint64_t x[4] = {base, base + mask1, base + mask0, base + mask0 + mask1};
          const Amp a[4] = {amps[x[0]], amps[x[1]], amps[x[2]], amps[x[3]]};
          for (int r = 0; r < 4; ++r) {
            const Amp* row = m.data() + 4 * r;
            amps[x[r]] = ((simd::mul_plain(row[0], a[0]) + simd::mul_plain(row[1], a[1])) +
                          simd::mul_plain(row[2], a[2])) +
                         simd::mul_plain(row[3], a[3]);
          }
        }
      },
      parallel);
}

/// Dense two-qubit gate on any amplitude type: local index 2 * bit(q0) + bit(q1); `m` holds
/// the 16 entries row-major in the amplitude type. For every group i (ascending, or spread
/// over the pool in contiguous ranges when `parallel`), member r becomes
/// ((M(r,0)a0 + M(r,1)a1) + M(r,2)a2) + M(r,3)a3, every product in the plain form. With
/// SIMD on, consecutive groups share registers; the bits are those of the portable form.
template <typename Amp>
void apply_two_qubit_dense(Amp* amps, std::uint64_t len, std::uint64_t q0, std::uint64_t q1, std::uint64_t mask0,
                           std::uint64_t mask1, const std::array<Amp, 16>& m, bool parallel) {
  if (q0 == q1 || !simd_enabled()) {
    apply_two_qubit_dense_portable(amps, len, q0, q1, mask0, mask1, m, parallel);
    return;
  }
  const std::uint64_t sorted[2] = {std::min(q0, q1), std::max(q0, q1)};
  const std::uint64_t offset[4] = {0, mask1, mask0, mask0 + mask1};
  const simd::DenseGroups<Amp> gate{sorted, 2, offset, m.data(), false};
  const std::uint64_t groups = len / 4;
  pool::for_each_range(
      groups, pool::balanced_grain(groups),
      [&](std::uint64_t first, std::uint64_t last) { simd::dense_groups_avx2(amps, gate, first, last); }, parallel);
}

/// Dense gate on k >= 1 distinct qubits, any amplitude type: every group of 2^k amplitudes
/// that share the other bits is read whole, then member j := sum over c of M(j, c) * a_c,
/// accumulated from c = 0 upwards in the plain form, with the matrix entries taken in the
/// amplitude type. Groups run on the pool when `parallel`. With SIMD on, gates of two to
/// four qubits take several groups per register, with the bits of the portable form;
/// `portable` forces the one-group loop (the reference of the vector form).
template <typename Amp>
void apply_dense_gate(Amp* amps, std::uint64_t len, std::span<const std::uint64_t> qubits, const Eigen::MatrixXcd& matrix,
                      bool parallel, bool portable = false) {
  const auto mask = [](std::uint64_t q) { return std::uint64_t{1} << q; };
  const std::uint64_t k = qubits.size();
  KQ_CHECK(k >= 1 && k < 64, "dense gate on {} qubits", k);
  const std::uint64_t dim = mask(k);
  detail::require_side(matrix, static_cast<Eigen::Index>(dim));
  if (len < dim) return;
  const std::uint64_t groups = len >> k;
  std::vector<std::uint64_t> sorted(qubits.begin(), qubits.end());
  std::ranges::sort(sorted);
  // offset[l]: local index l has the first listed qubit as its most significant bit.
  std::vector<std::uint64_t> offset(dim, 0);
  for (std::uint64_t l = 0; l < dim; ++l) {
    for (std::uint64_t i = 0; i < k; ++i) {
      if ((l >> (k - 1 - i)) & 1) offset[l] |= mask(qubits[i]);
    }
  }
  std::vector<Amp> rows(dim * dim);
  for (std::uint64_t j = 0; j < dim; ++j) {
    for (std::uint64_t c = 0; c < dim; ++c) {
      rows[j * dim + c] =
          detail::entry_as<Amp>(matrix(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(c)));
    }
  }
  if (!portable && simd_enabled() && simd::dense_groups_avx2_supports(dim) &&
      std::ranges::adjacent_find(sorted) == sorted.end()) {
    const simd::DenseGroups<Amp> gate{sorted.data(), k, offset.data(), rows.data(), true};
    pool::for_each_range(
        groups, pool::balanced_grain(groups),
        [&](std::uint64_t first, std::uint64_t last) { simd::dense_groups_avx2(amps, gate, first, last); }, parallel);
    return;
  }
  pool::for_each_range(
      groups, pool::balanced_grain(groups),
      [&](std::uint64_t first, std::uint64_t last) {
        std::vector<Amp> a(dim);
        for (std::uint64_t g = first; g < last; ++g) {
          std::uint64_t base = g;
          for (std::uint64_t s : sorted) base = detail::insert_zero(base, s);
          for (std::uint64_t l = 0; l < dim; ++l) a[l] = amps[base + offset[l]];
          for (std::uint64_t j = 0; j < dim; ++j) {
            const Amp* row = rows.data() + j * dim;
            Amp acc(0, 0);
            for (std::uint64_t c = 0; c < dim; ++c) acc += simd::mul_plain(row[c], a[c]);
            amps[base + offset[j]] = acc;
          }
        }
      },
      parallel);
}

}  // namespace kq
