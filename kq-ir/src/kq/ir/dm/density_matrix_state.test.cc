/*
 * Checks the density-matrix state and its readers: construction of |0><0|, agreement of both
 * layouts through `at`, the row-major copy and the diagonal, clamping, partial trace in keep
 * order, and entropy against Eigen's self-adjoint solver. The `labelled` helper places each entry
 * by hand in the chosen layout, so the tests compare positions rather than arithmetic.
 */
#include "kq/ir/dm/density_matrix_state.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/dm/density_matrix_readers.h"

namespace kq {
namespace {

using cd = std::complex<double>;

// rho(r, c) = r + 10 c + i, so every entry says where it belongs.
DensityMatrixState labelled(std::uint64_t n, bool public_layout) {
  DensityMatrixState rho;
  rho.n_qubits = n;
  rho.public_layout = public_layout;
  const std::uint64_t d = rho.dim();
  rho.data.resize(d * d);
  for (std::uint64_t r = 0; r < d; ++r) {
    for (std::uint64_t c = 0; c < d; ++c) {
      // Mirrors DensityMatrixState::index independently, so a wrong index in either layout shows
      // up as a mismatched label.
      const std::uint64_t at = public_layout ? reverse_low_bits(r, n) * d + reverse_low_bits(c, n) : r | (c << n);
      rho.data[at] = cd(double(r) + 10.0 * double(c), 1.0);
    }
  }
  return rho;
}

TEST(DensityMatrixState, NewState) {
  const auto zero = DensityMatrixState::new_state(0);
  EXPECT_EQ(zero.data, std::vector<cd>{cd(1, 0)});
  EXPECT_EQ(zero.at(0, 0), cd(1, 0));
  const auto two = DensityMatrixState::new_state(2);
  EXPECT_EQ(two.data.size(), 16u);
  EXPECT_EQ(two.data[0], cd(1, 0));
  EXPECT_FALSE(two.public_layout);
  // 30 exceeds kMaxQubits; the stop surfaces as an InternalFailure exception.
  EXPECT_THROW(DensityMatrixState::new_state(30), InternalFailure);
}

// Both layouts read back the same entries, diagonal and row-major copy.
TEST(DensityMatrixState, ReadersAgreeOnBothLayouts) {
  for (const bool pub : {false, true}) {
    const auto rho = labelled(3, pub);
    const auto flat = dm_row_major(rho);
    for (std::uint64_t r = 0; r < 8; ++r) {
      for (std::uint64_t c = 0; c < 8; ++c) {
        EXPECT_EQ(rho.at(r, c), cd(double(r) + 10.0 * double(c), 1.0));
        EXPECT_EQ(flat[r * 8 + c], rho.at(r, c));
      }
    }
    // Diagonal entries 2, 3, 4 carry labels r + 10 r = 22, 33, 44; their imaginary part 1 is
    // dropped because only the real part is read.
    EXPECT_EQ(collect_dm_diagonal(rho, 2, 5, false), (std::vector<double>{22, 33, 44}));
  }
  // engine index 1 | (2 << 2) = 9 and public index rev(1) * 4 + rev(2) = 9 both hold rho(1, 2)
  EXPECT_EQ(labelled(2, false).data[9], cd(21, 1));
  EXPECT_EQ(labelled(2, true).data[9], cd(21, 1));
}

TEST(DensityMatrixState, ClampedDiagonal) {
  DensityMatrixState rho;
  rho.n_qubits = 1;
  // public_layout stays false, so (0, 0) is at index 0 and (1, 1) at 1 | (1 << 1) = 3; both -1e-18
  // and the NaN are on the diagonal and clamp to 0.
  rho.data = {cd(-1e-18, 0), cd(0, 0), cd(0, 0), cd(std::nan(""), 0)};
  EXPECT_EQ(collect_dm_diagonal(rho, 0, 2, true), (std::vector<double>{0.0, 0.0}));
  EXPECT_LT(collect_dm_diagonal(rho, 0, 1, false)[0], 0.0);
}

TEST(DensityMatrixReaders, PartialTraceInKeepOrder) {
  // |psi> = |q2 q1 q0> = |1 0 1> (index 5): keeping (2, 0) gives reduced index 0b11 = 3,
  // keeping (1, 2) gives 0b10 = 2.
  DensityMatrixState rho;
  rho.n_qubits = 3;
  rho.data.assign(64, cd{});
  rho.data[5 | (5 << 3)] = 1.0;
  const std::uint64_t keep_a[] = {2, 0}, keep_b[] = {1, 2};
  EXPECT_EQ(dm_partial_trace(rho, keep_a).data[3 | (3 << 2)], cd(1, 0));
  EXPECT_EQ(dm_partial_trace(rho, keep_b).data[2 | (2 << 2)], cd(1, 0));
  // An empty keep traces out all three qubits, leaving the trace of |5><5|, which is 1.
  const auto trace = dm_partial_trace(rho, {});
  EXPECT_EQ(trace.n_qubits, 0u);
  EXPECT_EQ(trace.data, std::vector<cd>{cd(1, 0)});
}

TEST(DensityMatrixReaders, Entropy) {
  DensityMatrixState mixed;
  mixed.n_qubits = 1;
  mixed.data = {cd(0.5, 0), cd(0, 0), cd(0, 0), cd(0.5, 0)};
  EXPECT_NEAR(von_neumann_entropy(mixed).value(), std::log(2.0), 1e-15);
  // A pure state has the single eigenvalue 1 (1 ln 1 = 0) and zeros under the 1e-15 cut-off, so
  // the entropy comes out exactly 0.
  EXPECT_EQ(von_neumann_entropy(DensityMatrixState::new_state(2)).value(), 0.0);
}

// The entropy's own Householder reduction against Eigen's solver on the whole matrix, on
// mixed states of full and of low rank (where many eigenvalues sit at the cut-off).
TEST(DensityMatrixReaders, EntropyMatchesEigenSolver) {
  std::mt19937_64 gen(20261215);
  std::normal_distribution<double> normal;
  for (const std::uint64_t n : {1u, 2u, 5u}) {
    // Rank 1 << n is full rank; for n = 1, rank 3 is capped to 2 columns by the min on the next
    // line.
    for (const std::uint64_t rank : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{1} << n}) {
      const auto d = static_cast<Eigen::Index>(std::uint64_t{1} << n);
      Eigen::MatrixXcd a(d, std::min<Eigen::Index>(d, static_cast<Eigen::Index>(rank)));
      for (Eigen::Index i = 0; i < a.size(); ++i) a.data()[i] = cd(normal(gen), normal(gen));
      // a a† is Hermitian positive semidefinite with rank at most the column count; dividing by
      // its trace makes it a density matrix.
      Eigen::MatrixXcd m = a * a.adjoint();
      m /= m.trace().real();
      DensityMatrixState rho;
      rho.n_qubits = n;
      rho.data.resize(static_cast<std::size_t>(d * d));
      for (Eigen::Index r = 0; r < d; ++r) {
        // Fills through rho.index so the matrix lands in engine layout without restating the index
        // formula.
        for (Eigen::Index c = 0; c < d; ++c) rho.data[rho.index(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c))] = m(r, c);
      }
      const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(m, Eigen::EigenvaluesOnly);
      double expected = 0.0;
      for (const double l : solver.eigenvalues()) {
        if (l > 1e-15) expected -= l * std::log(l);
      }
      EXPECT_NEAR(von_neumann_entropy(rho).value(), expected, 1e-12) << n << " qubits, rank " << rank;
    }
  }
}

}  // namespace
}  // namespace kq
