// The Hermitian square in both forms against a plain triple loop, over shapes on both sides
// of the strip, tile, group and panel sizes; the same bits for every worker count.
#include "kq/ir/linalg/row_gram.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/base/scoped_workers.test.h"

namespace kq::linalg {
namespace {

using cplx = std::complex<double>;

std::vector<cplx> random_matrix(std::uint64_t rows, std::uint64_t cols, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<cplx> m(rows * cols);
  for (auto& x : m) x = cplx(g(rng), g(rng));
  return m;
}

// Column-major rows x cols source.
GramInput gathered(const std::vector<cplx>& m, std::uint64_t rows, std::uint64_t cols, bool parallel) {
  GramInput in(rows, cols);
  in.fill([&](std::uint64_t u, std::uint64_t w) { return m[u + w * rows]; }, parallel);
  return in;
}

std::vector<GramForm> forms() {
  std::vector<GramForm> f{GramForm::Portable};
  if (cpu_has_avx2_fma()) f.push_back(GramForm::Avx2);
  return f;
}

struct Shape {
  std::uint64_t rows, cols;
};

// Rows: one and two (short strips), not a multiple of the strip or of the three-row tile,
// several groups of strips (32 rows each), an odd group count; columns: one panel or less,
// several, a short last panel.
const Shape kShapes[] = {{1, 1},   {1, 300}, {2, 5},    {3, 7},     {4, 1},    {4, 128}, {5, 129},
                         {7, 64},  {16, 256}, {33, 200}, {100, 257}, {160, 130}, {256, 64}};

TEST(RowGram, MatchesThePlainSumExactlyHermitian) {
  for (const GramForm form : forms()) {
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols << " form " << static_cast<int>(form));
      const auto m = random_matrix(s.rows, s.cols, 11 + s.rows * 1000 + s.cols);
      const auto g = row_gram(gathered(m, s.rows, s.cols, false), false, form).value();
      ASSERT_EQ(g.size(), s.rows * s.rows);
      for (std::uint64_t u = 0; u < s.rows; ++u) {
        for (std::uint64_t v = 0; v < s.rows; ++v) {
          cplx want{};
          for (std::uint64_t w = 0; w < s.cols; ++w) want += m[u + w * s.rows] * std::conj(m[v + w * s.rows]);
          const cplx got = g[u + v * s.rows];
          ASSERT_LE(std::abs(got - want), 1e-13 * static_cast<double>(s.cols)) << u << ", " << v;
          // Exactly Hermitian, the diagonal exactly real.
          ASSERT_EQ(got, std::conj(g[v + u * s.rows])) << u << ", " << v;
        }
        ASSERT_EQ(g[u + u * s.rows].imag(), 0.0) << u;
      }
    }
  }
}

TEST(RowGram, SameBitsForEveryWorkerCount) {
  // 200 rows: 50 strips in 7 groups; 300 columns: three panels, the last short.
  const std::uint64_t rows = 200, cols = 300;
  const auto m = random_matrix(rows, cols, 5);
  for (const GramForm form : forms()) {
    std::vector<cplx> serial;
    {
      test::ScopedWorkers one(1);
      serial = row_gram(gathered(m, rows, cols, true), true, form).value();
    }
    for (const int workers : {2, 3, 8}) {
      test::ScopedWorkers scoped(workers);
      for (const bool parallel : {true, false}) {
        const auto g = row_gram(gathered(m, rows, cols, parallel), parallel, form).value();
        EXPECT_TRUE(test::same_bits(g, serial)) << workers << " workers, form " << static_cast<int>(form)
                                                << ", first difference at " << test::first_difference(g, serial);
      }
    }
  }
}

TEST(RowGram, FillPutsEveryEntryWhereIndexSays) {
  // Padding rows (5 -> 8) and columns (129 -> 256) read as zeros.
  GramInput in(5, 129);
  in.fill([](std::uint64_t u, std::uint64_t w) { return cplx(double(u), double(w)); }, false);
  for (std::uint64_t u = 0; u < 5; ++u) {
    for (std::uint64_t w = 0; w < 129; ++w) ASSERT_EQ(in.data()[in.index(u, w)], cplx(double(u), double(w)));
  }
  EXPECT_EQ(in.data()[in.index(5, 3)], cplx());
  EXPECT_EQ(in.data()[in.index(2, 200)], cplx());
}

}  // namespace
}  // namespace kq::linalg
