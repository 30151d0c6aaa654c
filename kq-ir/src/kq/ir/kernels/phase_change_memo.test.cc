// The memo against the direct computation it replaces: every pattern of every memoised bit
// gives the same bits as sin and cos of phase_change, including rows holding signed zeros,
// infinities and NaN, and the bits that stay on the direct path are the ones they should be.
#include "kq/ir/kernels/phase_change_memo.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace kq {
namespace {

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PhaseChangeMemo, LookupsEqualTheDirectChange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr std::uint64_t n = 12;
  std::mt19937_64 rng(31101);
  std::uniform_real_distribution<double> angle(-3.0, 3.0);
  std::vector<double> linear(n), quadratic(n * n, 0.0);
  for (double& l : linear) l = angle(rng);
  linear[2] = -0.0;  // with only zero partners the change keeps the sign of zero
  auto couple = [&](std::uint64_t a, std::uint64_t b, double q) { quadratic[a * n + b] = quadratic[b * n + a] = q; };
  for (std::uint64_t j = 0; j < n; ++j) {
    if (j != 11) couple(11, j, angle(rng));  // bit 11 is a hub: too many partners
  }
  couple(2, 5, -0.0);  // a negative zero is no partner
  couple(3, 4, inf);   // 0 * inf is NaN, 1 * inf is inf: a partner
  couple(6, 7, nan);
  couple(0, 1, angle(rng));
  couple(0, 8, angle(rng));
  const PhasePolynomial poly{linear, quadratic, 0.3, n};

  const std::size_t count = std::size_t{1} << n;
  const PhaseChangeMemo<double> memo(poly, n, count);
  // Every bit but the hub is memoised; bit 10 flips twice in the chunk, fewer than its entries.
  std::size_t expected_bits = 0;
  for (unsigned m = 0; m < n; ++m) {
    double sd = 0, cd = 0;
    const bool hit = memo.lookup(m, 0, sd, cd);
    EXPECT_EQ(hit, m < 10) << m;
    expected_bits += hit ? 1 : 0;
  }
  EXPECT_EQ(memo.memoised_bits(), expected_bits);
  for (unsigned m = 0; m < n; ++m) {
    for (std::uint64_t v = 0; v < count; ++v) {
      double sd = 0, cd = 0;
      if (!memo.lookup(m, v, sd, cd)) continue;
      const double delta = phase_change(poly, m, v);
      ASSERT_TRUE(same_double(sd, std::sin(delta)) && same_double(cd, std::cos(delta))) << m << " " << v;
    }
  }
}

TEST(PhaseChangeMemo, SmallChunksAndWideRowsStayDirect) {
  constexpr std::uint64_t n = 14;
  std::vector<double> linear(n, 0.25), quadratic(n * n, 0.0);
  // Bit 0 has eleven partners: one more than a memoised bit may have.
  for (std::uint64_t j = 1; j <= 11; ++j) quadratic[j] = quadratic[j * n] = 0.125 * double(j);
  const PhasePolynomial poly{linear, quadratic, 0.0, n};
  double sd = 0, cd = 0;
  EXPECT_FALSE(PhaseChangeMemo<double>(poly, n, std::size_t{1} << n).lookup(0, 0, sd, cd));
  // Bit 1 (one partner, four entries) is memoised once it flips at least four times.
  EXPECT_TRUE(PhaseChangeMemo<double>(poly, 4, 16).lookup(1, 0, sd, cd));
  EXPECT_FALSE(PhaseChangeMemo<double>(poly, 3, 8).lookup(1, 0, sd, cd));
  EXPECT_EQ(PhaseChangeMemo<double>(poly, 0, 1).memoised_bits(), 0u);
}

}  // namespace
}  // namespace kq
