#include "kq/ir/state/square_observable.h"

#include <complex>
#include <cstdint>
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

// The bound in strings: the bytes of an observable over those of one term of the same
// length. It covers the real square and meets it where the estimate is tight.
TEST(SquareObservable, BoundCountsTheStringsOfTheSquare) {
  std::vector<PauliTerm> z_patterns, all_of_three;
  for (std::uint8_t m = 0; m < 8; ++m) {
    z_patterns.push_back({{std::uint8_t(m & 1 ? 3 : 0), std::uint8_t(m & 2 ? 3 : 0), std::uint8_t(m & 4 ? 3 : 0)}, 1, 0});
  }
  for (std::uint8_t m = 0; m < 64; ++m) {
    all_of_three.push_back({{std::uint8_t(m & 3), std::uint8_t((m >> 2) & 3), std::uint8_t(m >> 4)}, 1, 0});
  }
  const std::vector<PauliTerm> mixed_three = {{{1, 2, 3, 1, 2, 3}, 1, 0}, {{3, 1, 2, 3, 1, 2}, 1, 0},
                                              {{2, 3, 1, 2, 3, 1}, 1, 0}};
  struct Case {
    const char* name;
    std::vector<PauliTerm> observable;
    std::uint64_t bound, square;  // strings
  };
  const std::vector<Case> cases = {
      {"codes above 3 read as I: one distinct term", {{{1, 4, 3}, 1, 0}, {{1, 0, 3}, 2, 0}, {{1, 5, 3}, 0, 1}}, 1, 1},
      {"one kind per position: two choices each", z_patterns, 8, 8},
      {"every string of three positions", all_of_three, 64, 64},
      {"X and Z at one position: four strings bound, I and Y made", {{{1}, 1, 0}, {{3}, 1, 0}}, 4, 2},
      {"three distinct terms: nine pairs, not 4^6", mixed_three, 9, 4},  // AB and BA share a string
  };
  for (const Case& c : cases) {
    const std::vector<PauliTerm> one = {c.observable.front()};
    EXPECT_EQ(square_observable_bytes(c.observable), c.bound * square_observable_bytes(one)) << c.name;
    EXPECT_EQ(square_observable(c.observable).value().size(), c.square) << c.name;
  }
  EXPECT_EQ(square_observable_bytes({}), 0u);
}

}  // namespace
}  // namespace kq
