/*
 * Tests swap_blocks against element-by-element swaps for both amplitude types, and par_swap_blocks
 * against swap_ranges within each period.
 */
#include "kq/ir/kernels/swap_blocks.h"

#include <algorithm>
#include <complex>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/kernels/form_emulation.test.h"
#include "kq/ir/kernels/index_kernels.h"

namespace kq {
namespace {

template <typename Amp>
class SwapBlocks : public ::testing::Test {};
TYPED_TEST_SUITE(SwapBlocks, test::AmplitudeTypes);

TYPED_TEST(SwapBlocks, ExchangesExactlyTheTwoRuns) {
  using Amp = TypeParam;
  // swap_blocks runs AVX2 instructions, so this test skips on processors without AVX2 and FMA.
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "processor lacks AVX2 or FMA";
  struct Case {
    std::size_t a, b, count;
  };
  // Counts around both register widths, runs in either order, adjacent runs, unaligned starts.
  const Case cases[] = {{0, 8, 0}, {0, 8, 1}, {0, 8, 2}, {1, 9, 3}, {3, 20, 7}, {20, 3, 7}, {0, 8, 8},
                        {5, 13, 8}, {0, 1, 1}, {1, 12, 11}, {0, 16, 16}, {2, 19, 13}};
  for (const Case& c : cases) {
    std::vector<Amp> v(32);
    // Every slot gets a distinct value, so a misplaced or untouched amplitude changes the
    // comparison.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = Amp(static_cast<float>(i), -static_cast<float>(i) - 0.5F);
    std::vector<Amp> want = v;
    for (std::size_t j = 0; j < c.count; ++j) std::swap(want[c.a + j], want[c.b + j]);
    simd::swap_blocks(v.data(), c.a, c.b, c.count);
    EXPECT_EQ(v, want) << "a " << c.a << " b " << c.b << " count " << c.count;
  }
}

// The X exchange: every block of 2e at period d, with runs long enough to be cut.
TYPED_TEST(SwapBlocks, ExchangeOfTheXGateMovesEveryPiece) {
  using Amp = TypeParam;
  std::mt19937_64 rng(0xf32d0002);
  // Each tuple gives the period d, the run length e and the number of periods; {16, 3, 5} swaps
  // runs of 3 that leave most of each period untouched.
  for (auto [d, e, pieces] : {std::tuple{2, 1, 64}, {8, 4, 16}, {64, 32, 2}, {1 << 16, 1 << 15, 2}, {16, 3, 5}}) {
    const std::vector<Amp> in = test::random_values<Amp>(static_cast<std::size_t>(d) * pieces, rng);
    std::vector<Amp> got = in, want = in;
    par_swap_blocks(d, e, got.data(), pieces, true);
    for (int c = 0; c < pieces; ++c) {
      // In each period c, the first e amplitudes swap with the next e; e.g. d = 8, e = 4 swaps
      // [8c, 8c + 4) with [8c + 4, 8c + 8).
      std::swap_ranges(want.begin() + c * d, want.begin() + c * d + e, want.begin() + c * d + e);
    }
    EXPECT_TRUE(test::same_bits(got, want)) << d << " " << e;
  }
}

}  // namespace
}  // namespace kq
