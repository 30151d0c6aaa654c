#include "kq/ir/state/square_observable.h"

#include <complex>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kq {
namespace {

// Code strings as byte texts (a std::map over byte vectors trips a false GCC 12 warning).
using Codes = std::string;

std::map<Codes, std::complex<double>> as_map(const std::vector<PauliTerm>& terms) {
  std::map<Codes, std::complex<double>> m;
  for (const auto& t : terms) m[Codes(t.paulis.begin(), t.paulis.end())] += std::complex<double>(t.coef_re, t.coef_im);
  return m;
}

// Commuting pairs add up (AB + BA = 2 phase AB); anticommuting pairs cancel to an entry 0.
TEST(SquareObservable, CrossTermsOfOneQubit) {
  const std::uint8_t product[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  for (std::uint8_t a = 0; a < 4; ++a) {
    for (std::uint8_t b = a + 1; b < 4; ++b) {
      const std::vector<PauliTerm> obs = {{{a}, 1, 0}, {{b}, 0, 1}};  // A + iB
      const auto m = as_map(square_observable(obs).value());
      const std::complex<double> want = a == 0 ? std::complex<double>(0, 2) : std::complex<double>(0, 0);
      EXPECT_EQ(m.at(Codes(1, static_cast<char>(product[a][b]))), want) << int(a) << " " << int(b);
    }
  }
}

TEST(SquareObservable, KeepsCancelledEntriesAndLengths) {
  // X0 + Z0 Z1: the products X.ZZ and ZZ.X give the string (Y, Z) with -i and +i.
  const std::vector<PauliTerm> obs = {{{1}, 1, 0}, {{3, 3}, 1, 0}};
  const auto m = as_map(square_observable(obs).value());
  EXPECT_EQ(m.size(), 3u);  // (I), (I, I) and (Y, Z)
  EXPECT_EQ(m.at(Codes(1, 0)), std::complex<double>(1, 0));
  EXPECT_EQ(m.at(Codes(2, 0)), std::complex<double>(1, 0));
  EXPECT_EQ(m.at(Codes{2, 3}), std::complex<double>(0, 0));
}

TEST(SquareObservable, CodesAboveThreeAreIdentity) {
  const std::vector<PauliTerm> obs = {{{1}, 1, 0}, {{4}, 1, 0}};  // X + I
  const auto m = as_map(square_observable(obs).value());
  EXPECT_EQ(m.at(Codes(1, 0)), std::complex<double>(2, 0));
  EXPECT_EQ(m.at(Codes(1, 1)), std::complex<double>(2, 0));
  EXPECT_EQ(m.size(), 2u);
}

}  // namespace
}  // namespace kq
