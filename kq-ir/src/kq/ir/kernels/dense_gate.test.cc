// The vector dense products against the portable one-group loops they replace: same bits
// for every qubit placement, both precisions, serial and parallel.
#include "kq/ir/kernels/dense_gate.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/kernels/fresh_process.test.h"

namespace kq {
namespace {

using kq::test::first_difference;

// Random values with exact zeros of both signs mixed in, so that -0 products and the +0
// start of the wide sums are exercised.
template <typename Amp>
std::vector<Amp> random_values(std::size_t n, std::mt19937_64& rng) {
  using Real = typename Amp::value_type;
  std::uniform_real_distribution<Real> u(-1, 1);
  std::vector<Amp> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto pick = rng() % 8;
    v[i] = pick == 0 ? Amp(Real(-0.0), Real(-0.0)) : pick == 1 ? Amp(Real(0.0), Real(-0.0)) : Amp(u(rng), u(rng));
  }
  return v;
}

Eigen::MatrixXcd random_matrix(std::uint64_t dim, std::mt19937_64& rng) {
  const auto values = random_values<std::complex<double>>(dim * dim, rng);
  Eigen::MatrixXcd m(static_cast<Eigen::Index>(dim), static_cast<Eigen::Index>(dim));
  for (std::uint64_t e = 0; e < dim * dim; ++e) {
    m(static_cast<Eigen::Index>(e % dim), static_cast<Eigen::Index>(e / dim)) = values[e];
  }
  return m;
}

// Placements: each qubit at 0, 1, 2 and high, in both orders, and adjacent pairs.
const std::vector<std::vector<std::uint64_t>> kPlacements = {
    {0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}, {0, 9}, {9, 0}, {1, 9}, {9, 1}, {2, 9}, {9, 2}, {3, 4}, {8, 9},
    {0, 1, 2}, {2, 1, 0}, {1, 9, 0}, {9, 2, 5}, {2, 8, 9}, {4, 3, 7}, {0, 5, 2, 8}, {9, 1, 6, 3},
};

template <typename Amp>
std::string compare_all(std::uint64_t n, bool parallel) {
  std::mt19937_64 rng(0xd3a5e000 + n);
  const std::uint64_t len = std::uint64_t{1} << n;
  std::string errors;
  for (const auto& qubits : kPlacements) {
    const Eigen::MatrixXcd m = random_matrix(std::uint64_t{1} << qubits.size(), rng);
    const std::vector<Amp> start = random_values<Amp>(len, rng);
    std::vector<Amp> fast = start, slow = start, direct = start;
    if (qubits.size() == 2) {
      std::array<Amp, 16> rows;
      for (int e = 0; e < 16; ++e) rows[e] = detail::entry_as<Amp>(m(e / 4, e % 4));
      const std::uint64_t q0 = qubits[0], q1 = qubits[1], m0 = std::uint64_t{1} << q0, m1 = std::uint64_t{1} << q1;
      apply_two_qubit_dense(fast.data(), len, q0, q1, m0, m1, rows, parallel);
      apply_two_qubit_dense_portable(slow.data(), len, q0, q1, m0, m1, rows, parallel);
      direct = slow;
      if (cpu_has_avx2_fma()) {
        // The vector kernel called directly: with KQ_NO_SIMD the dispatcher above is portable.
        direct = start;
        const std::uint64_t sorted[2] = {std::min(q0, q1), std::max(q0, q1)};
        const std::uint64_t offset[4] = {0, m1, m0, m0 + m1};
        simd::dense_groups_avx2(direct.data(), simd::DenseGroups<Amp>{sorted, 2, offset, rows.data(), false}, 0,
                                len / 4);
      }
    }
    std::vector<Amp> fast_wide = start, slow_wide = start;
    apply_dense_gate(fast_wide.data(), len, qubits, m, parallel);
    apply_dense_gate(slow_wide.data(), len, qubits, m, parallel, true);
    const auto note = [&](const char* what, long at) {
      if (at < 0) return;
      errors.append("qubits");
      for (std::uint64_t q : qubits) errors.append(" ").append(std::to_string(q));
      errors.append(": ").append(what).append(" differs at ").append(std::to_string(at)).append("\n");
    };
    note("two-qubit form", first_difference(fast, slow));
    note("direct vector kernel", first_difference(direct, slow));
    note("dense form", first_difference(fast_wide, slow_wide));
    note("nothing changed: state", fast_wide == start ? 0 : -1);
  }
  return errors;
}

TEST(DenseGate, VectorFormsMatchThePortableLoopsBitForBit) {
  for (const std::uint64_t n : {10U, 11U}) {
    EXPECT_EQ(compare_all<std::complex<double>>(n, false), "");
    EXPECT_EQ(compare_all<std::complex<float>>(n, false), "");
  }
  test::ScopedWorkers workers(3);
  for (const std::uint64_t n : {10U, 13U}) {
    EXPECT_EQ(compare_all<std::complex<double>>(n, true), "");
    EXPECT_EQ(compare_all<std::complex<float>>(n, true), "");
  }
}

// With KQ_NO_SIMD the dispatchers take the portable loops, whose bits the vector kernel,
// called directly, reproduces.
TEST(DenseGate, PortablePathGivesTheSameBits) {
  test::expect_in_fresh_process({{"KQ_NO_SIMD", "1"}}, [] {
    return compare_all<std::complex<double>>(10, false) + compare_all<std::complex<float>>(10, false);
  });
}

}  // namespace
}  // namespace kq
