/*
 * Checks the mask form of a Pauli string against a direct qubit-by-qubit action, and checks which
 * positions the masks and first_flip_beyond ignore.
 */
#include "kq/ir/base/pauli_term.h"

#include <complex>
#include <vector>

#include <gtest/gtest.h>

namespace kq {
namespace {

using cd = std::complex<double>;

// The masks' rule P|k> = i^n_y (-1)^popcount(k & sign) |k ^ flip> against the one-qubit
// actions taken qubit by qubit, for every string of I, X, Y, Z and an unknown code on
// three qubits and every basis state.
TEST(PauliMasks, ActOnBasisStatesAsTheQubitPaulis) {
  // Code 7 is outside I, X, Y, Z and must act as I.
  const std::uint8_t codes[] = {0, PauliTerm::kX, PauliTerm::kY, PauliTerm::kZ, 7};
  for (int s = 0; s < 125; ++s) {
    // s is read as three base-5 digits, one per qubit. For example, s = 37 picks codes[2],
    // codes[2], codes[1], which is Y, Y, X.
    const std::vector<std::uint8_t> str = {codes[s % 5], codes[s / 5 % 5], codes[s / 25]};
    const PauliMasks m = pauli_masks(str, 3);
    for (std::uint64_t k = 0; k < 8; ++k) {
      std::uint64_t image = k;
      cd phase = 1;
      for (std::uint64_t q = 0; q < 3; ++q) {
        const bool one = (k >> q) & 1;
        if (str[q] == PauliTerm::kX) image ^= std::uint64_t{1} << q;
        // Y flips the bit and multiplies the phase by i on a 0 and by -i on a 1.
        if (str[q] == PauliTerm::kY) image ^= std::uint64_t{1} << q, phase *= one ? cd(0, -1) : cd(0, 1);
        if (str[q] == PauliTerm::kZ && one) phase = -phase;
      }
      // Expected phase: the sign from the popcount of k & sign, then one factor of i per Y.
      cd want = std::popcount(k & m.sign) & 1 ? -1.0 : 1.0;
      for (unsigned y = 0; y < m.n_y; ++y) want *= cd(0, 1);
      EXPECT_EQ(k ^ m.flip, image) << s << " " << k;
      EXPECT_EQ(want, phase) << s << " " << k;
    }
  }
}

TEST(PauliMasks, PositionsFromNOnAreLeftOut) {
  struct Case {
    std::vector<std::uint8_t> codes;
    std::uint64_t n;
    PauliMasks want;
    std::int64_t first_flip_beyond_n;
  };
  std::vector<std::uint8_t> long_string(70, 0);
  // The Y at 63 is the last position a mask can hold. The X at 64 is never in the masks, even with
  // n = 100, but it is found as a flip beyond n = 64. With n = 100 the scan starts past the end
  // and returns -1.
  long_string[63] = PauliTerm::kY, long_string[64] = PauliTerm::kX, long_string[66] = PauliTerm::kZ;
  const Case cases[] = {
      {{}, 4, {}, -1},
      {{1, 2, 3, 0, 9}, 5, {0b011, 0b110, 1}, -1},
      {{1, 2, 3}, 1, {0b1, 0, 0}, 1},
      {{3, 3, 1}, 2, {0, 0b11, 0}, 2},
      {{0, 0, 3, 3}, 2, {}, -1},
      {long_string, 64, {std::uint64_t{1} << 63, std::uint64_t{1} << 63, 1}, 64},
      {long_string, 100, {std::uint64_t{1} << 63, std::uint64_t{1} << 63, 1}, -1},
  };
  for (const Case& c : cases) {
    const PauliMasks m = pauli_masks(PauliTerm{c.codes, 1.0, 0.0}, c.n);
    EXPECT_EQ(m.flip, c.want.flip);
    EXPECT_EQ(m.sign, c.want.sign);
    EXPECT_EQ(m.n_y, c.want.n_y);
    EXPECT_EQ(first_flip_beyond(c.codes, c.n), c.first_flip_beyond_n);
  }
}

}  // namespace
}  // namespace kq
