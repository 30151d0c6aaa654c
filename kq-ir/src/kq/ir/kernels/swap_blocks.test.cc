#include "kq/ir/kernels/swap_blocks.h"

#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"

namespace kq {
namespace {

using cd = std::complex<double>;

TEST(SwapBlocks, ExchangesExactlyTheTwoRuns) {
  if (!cpu_has_avx2_fma()) GTEST_SKIP() << "processor lacks AVX2 or FMA";
  struct Case {
    std::size_t a, b, count;
  };
  // Even and odd counts, runs in either order, adjacent runs, unaligned starts.
  const Case cases[] = {{0, 8, 0}, {0, 8, 1}, {0, 8, 2}, {1, 9, 3}, {3, 20, 7}, {20, 3, 7}, {0, 8, 8}, {5, 13, 8}, {0, 1, 1}};
  for (const Case& c : cases) {
    std::vector<cd> v(32);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = cd(static_cast<double>(i), -static_cast<double>(i) - 0.5);
    std::vector<cd> want = v;
    for (std::size_t j = 0; j < c.count; ++j) std::swap(want[c.a + j], want[c.b + j]);
    simd::swap_blocks(v.data(), c.a, c.b, c.count);
    EXPECT_EQ(v, want) << "a " << c.a << " b " << c.b << " count " << c.count;
  }
}

}  // namespace
}  // namespace kq
