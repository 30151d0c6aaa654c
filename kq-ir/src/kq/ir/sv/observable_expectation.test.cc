/*
 * Checks pauli_string_value against pauli_expectation on random unnormalised states, shows how
 * observable_expectation weights terms by coefficient, and checks that the chunked sum gives the
 * same bits with one or four workers.
 */
#include "kq/ir/sv/observable_expectation.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/sv/pauli_expectation.h"

namespace kq::sv {
namespace {

using cd = std::complex<double>;

std::vector<cd> random_state(unsigned n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<cd> a(std::size_t{1} << n);
  for (auto& x : a) x = {g(rng), g(rng)};
  return a;
}

// The paired one-read sum against the index-order sum of pauli_expectation, for every
// kind of string and qubit counts on both sides of the block and chunk sizes.
TEST(ObservableExpectation, AgreesWithTheIndexOrderSum) {
  // Sizes 0, 1 and 3 lie below the 8-bit block, 9 goes past it, and 17 reaches the 16-qubit chunk
  // split.
  for (const unsigned n : {0u, 1u, 3u, 9u, 17u}) {
    const auto a = random_state(n, 7 + n);
    std::mt19937_64 rng(n);
    for (int s = 0; s < 12; ++s) {
      std::vector<std::uint8_t> codes(n);
      // Codes 0 to 4; a 4 counts as identity.
      for (auto& c : codes) c = static_cast<std::uint8_t>(rng() % 5);
      const double want = pauli_expectation(a, codes);
      const double got = pauli_string_value(a, codes);
      // The tolerance grows with the state size up to 2^10, since the two orders add unnormalised
      // terms differently.
      EXPECT_NEAR(got, want, 1e-12 * (1 << std::min(n, 10u))) << "n=" << n;
    }
  }
}

TEST(ObservableExpectation, TermsAreWeightedByTheRealPartOfPhaseTimesCoefficient) {
  const std::vector<cd> a = {cd(1, 0) / std::sqrt(2.0), cd(0, 1) / std::sqrt(2.0)};  // +i eigenstate of Y
  // Here <Y> = 1, the empty string gives the norm 1, and <Z> = 0, so 0.5 + 2.0 = 2.5; the
  // imaginary coefficients 3.0 and -1.0 drop out.
  const std::vector<PauliTerm> terms = {{{2}, 0.5, 3.0}, {{}, 2.0, -1.0}, {{3}, 1.0, 0.0}};
  EXPECT_NEAR(observable_expectation(a, terms).value(), 0.5 + 2.0, 1e-15);
  EXPECT_EQ(observable_expectation(a, {}).value(), 0.0);
}

TEST(ObservableExpectation, BitsDoNotDependOnTheWorkerCount) {
  const auto a = random_state(18, 3);
  const std::vector<std::uint8_t> codes = {1, 2, 3, 0, 3, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3};
  double one, many;
  {
    test::ScopedWorkers w(1);
    one = pauli_string_value(a, codes);
  }
  {
    test::ScopedWorkers w(4);
    many = pauli_string_value(a, codes);
  }
  // This can be exact because the 64 chunk sums are always added in chunk order.
  EXPECT_EQ(one, many);
}

}  // namespace
}  // namespace kq::sv
