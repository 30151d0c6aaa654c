#include "kq/ir/mps/block_svd.h"

#include <cmath>
#include <limits>
#include <random>

#include <Eigen/QR>
#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"

namespace kq::mps {
namespace {

Matrix random_unitary(Eigen::Index n, std::mt19937& rng) {
  std::normal_distribution<double> d;
  Matrix a(n, n);
  for (Eigen::Index j = 0; j < n; ++j) {
    for (Eigen::Index i = 0; i < n; ++i) a(i, j) = {d(rng), d(rng)};
  }
  Eigen::HouseholderQR<Matrix> qr(a);
  return qr.householderQ() * Matrix::Identity(n, n);
}

// U diag(values) V^H with `rows` x `cols` and the given values, the rest zero.
Matrix block_with(Eigen::Index rows, Eigen::Index cols, const std::vector<double>& values, std::mt19937& rng) {
  Matrix d = Matrix::Zero(rows, cols);
  for (std::size_t i = 0; i < values.size(); ++i) d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(i)) = values[i];
  return random_unitary(rows, rng) * d * random_unitary(cols, rng).adjoint();
}

TEST(BlockSvd, BlocksWithManyEqualValuesFactoriseSoundly) {
  // Square, tall and wide blocks whose spectra have long runs of equal values, as stabilizer
  // circuits make them.
  std::mt19937 rng(7);
  const struct {
    Eigen::Index rows, cols;
    std::vector<double> values;
  } cases[] = {{16, 16, {1, 1, 1, 1, 1, 1, 1, 1}},
               {32, 32, std::vector<double>(16, 0.25)},
               {64, 32, {2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
               {16, 64, std::vector<double>(16, 0.5)},
               {128, 128, std::vector<double>(64, 1.0)}};
  for (const auto& c : cases) {
    for (int rep = 0; rep < 6; ++rep) {
      const Matrix theta = block_with(c.rows, c.cols, c.values, rng);
      const BlockSvd svd = checked_svd(theta);
      ASSERT_TRUE(svd_is_sound(theta, svd.sigma, svd.v)) << c.rows << "x" << c.cols;
      for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(svd.sigma[static_cast<Eigen::Index>(i)], c.values[i], 1e-12);
      for (Eigen::Index i = static_cast<Eigen::Index>(c.values.size()); i < svd.sigma.size(); ++i) {
        EXPECT_NEAR(svd.sigma[i], 0.0, 1e-12);
      }
    }
  }
}

TEST(BlockSvd, TheCheckRefusesBrokenFactorisations) {
  std::mt19937 rng(3);
  const Matrix theta = block_with(8, 8, {1, 1, 0.5, 0.5, 0.25}, rng);
  BlockSvd svd = checked_svd(theta);
  ASSERT_TRUE(svd_is_sound(theta, svd.sigma, svd.v));

  BlockSvd nan = svd;
  nan.v(3, 2) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(svd_is_sound(theta, nan.sigma, nan.v));

  BlockSvd spectrum = svd;  // right vectors, wrong values
  spectrum.sigma[0] *= 1.0 + 1e-9;
  EXPECT_FALSE(svd_is_sound(theta, spectrum.sigma, spectrum.v));

  // An orthonormal V that is not the right one: W^H W is not diagonal.
  BlockSvd rotated = svd;
  rotated.v = svd.v * random_unitary(8, rng);
  EXPECT_FALSE(svd_is_sound(theta, rotated.sigma, rotated.v));

  // A wide block whose V misses part of the row space does not reproduce it.
  const Matrix wide = block_with(4, 8, {1, 0.5, 0.5, 0.25}, rng);
  BlockSvd w = checked_svd(wide);
  ASSERT_TRUE(svd_is_sound(wide, w.sigma, w.v));
  w.v.col(3) = random_unitary(8, rng).col(0);
  EXPECT_FALSE(svd_is_sound(wide, w.sigma, w.v));
}

TEST(BlockSvd, ZeroBlockIsSound) {
  const Matrix zero = Matrix::Zero(6, 4);
  const BlockSvd svd = checked_svd(zero);
  EXPECT_EQ(svd.sigma.size(), 4);
  EXPECT_EQ(svd.sigma.norm(), 0.0);
}

}  // namespace
}  // namespace kq::mps
