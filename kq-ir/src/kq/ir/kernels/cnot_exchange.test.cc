// The CNOT exchange, vector and portable, against the index rule written out: every
// amplitude with the control bit set and the target bit clear trades places with its
// partner 2^t higher.
#include "kq/ir/kernels/cnot_exchange.h"

#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/base/scoped_workers.test.h"

namespace kq {
namespace {

// Distinct values, so any misplaced amplitude shows.
template <typename Amp>
std::vector<Amp> numbered(std::uint64_t len) {
  // The real part is i and the imaginary part is -i - 0.5, so no two amplitudes are equal and none
  // is zero.
  std::vector<Amp> v(len);
  for (std::uint64_t i = 0; i < len; ++i) v[i] = Amp(static_cast<float>(i), -static_cast<float>(i) - 0.5F);
  return v;
}

template <typename Amp>
std::vector<Amp> by_rule(std::vector<Amp> v, std::uint64_t c, std::uint64_t t) {
  // Indices are visited upward; the partner has the target bit set and is never swapped again, so
  // each pair is exchanged exactly once.
  for (std::uint64_t x = 0; x < v.size(); ++x) {
    if (((x >> c) & 1) == 1 && ((x >> t) & 1) == 0) std::swap(v[x], v[x + (std::uint64_t{1} << t)]);
  }
  return v;
}

// Covers both orders of each pair, adjacent bits, bits far apart, and bit 9, the top bit of the
// 10-qubit state.
const std::pair<std::uint64_t, std::uint64_t> kPlacements[] = {{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1},
                                                               {0, 9}, {9, 0}, {1, 9}, {9, 1}, {2, 9}, {9, 2},
                                                               {3, 8}, {8, 3}, {5, 6}, {6, 5}};

template <typename Amp>
std::string check(std::uint64_t n, bool parallel) {
  const std::uint64_t len = std::uint64_t{1} << n;
  const std::vector<Amp> start = numbered<Amp>(len);
  std::string errors;
  for (const auto& [c, t] : kPlacements) {
    const std::vector<Amp> want = by_rule(start, c, t);
    // The dispatching kernel, the forced portable loop and the hand-cut ranges each start from the
    // same state.
    std::vector<Amp> fast = start, slow = start, odd = start;
    cnot_exchange_groups(fast.data(), len, c, t, parallel);
    cnot_exchange_groups(slow.data(), len, c, t, parallel, true);
    // Ranges that start and end inside runs, as a parallel split may cut them.
    for (std::uint64_t first = 0; first < len / 4; first += 37) {
      // Chunks of 37 groups: for 10 qubits, 256 groups give six full chunks and a last chunk of
      // 34.
      const std::uint64_t last = std::min(len / 4, first + 37);
      // The vector kernel may be called directly only on a processor with AVX2 and FMA.
      if (cpu_has_avx2_fma()) {
        simd::cnot_groups_avx2(odd.data(), c, t, first, last);
      } else {
        cnot_groups_portable(odd.data(), c, t, first, last);
      }
    }
    for (const auto* got : {&fast, &slow, &odd}) {
      // Reports the placement and the first index that differs, for each of the three results.
      if (const long d = test::first_difference(*got, want); d >= 0) {
        errors.append("cnot ").append(std::to_string(c)).append(" ").append(std::to_string(t));
        errors.append(" differs at ").append(std::to_string(d)).append("\n");
      }
    }
  }
  return errors;
}

TEST(CnotExchange, EveryPlacementFollowsTheIndexRule) {
  EXPECT_EQ(check<std::complex<double>>(10, false), "");
  EXPECT_EQ(check<std::complex<float>>(10, false), "");
  // The 12-qubit runs go through the pool in parallel.
  test::ScopedWorkers workers(3);
  EXPECT_EQ(check<std::complex<double>>(12, true), "");
  EXPECT_EQ(check<std::complex<float>>(12, true), "");
}

TEST(CnotExchange, RefusesQubitsOutsideTheState) {
  std::vector<std::complex<double>> v(16);
  // First the control equals the target; then the control is bit 4, and 2^4 is not below the 16
  // amplitudes.
  EXPECT_ANY_THROW(cnot_exchange_groups(v.data(), v.size(), 1, 1, false));
  EXPECT_ANY_THROW(cnot_exchange_groups(v.data(), v.size(), 4, 1, false));
}

}  // namespace
}  // namespace kq
