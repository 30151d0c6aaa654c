/*
 * Checks `format_bitstring` against hand-written examples and against `std::bitset` text on random
 * ranges. It also checks that the byte-table `write_bitstring` matches `format_bitstring` on every
 * width from 0 to 64.
 */
#include "kq/ir/base/bitstring.h"

#include <bitset>
#include <random>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"

namespace kq {
namespace {

TEST(FormatBitstring, Examples) {
  struct Case {
    std::uint64_t index;
    unsigned lo, hi;
    const char* text;
  };
  // Covers empty ranges (hi == lo, hi < lo, 0..0), a single low bit, qubit 0 printed last, and the
  // top bit 63.
  const Case cases[] = {
      {5, 0, 4, "0101"},
      {5, 1, 3, "10"},
      {5, 3, 3, ""},
      {5, 4, 2, ""},
      {0, 0, 0, ""},
      {1, 0, 1, "1"},
      {6, 0, 3, "110"},  // qubit 0 last
      {1ull << 63, 63, 64, "1"},
      {~0ull, 60, 64, "1111"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_bitstring(c.index, c.lo, c.hi), c.text) << c.index << " " << c.lo << " " << c.hi;
  }
  EXPECT_EQ(format_bitstring(~0ull, 0, 64), std::string(64, '1'));
  // hi = 65 breaks the hi <= 64 precondition; KQ_CHECK reports it as InternalFailure.
  EXPECT_THROW(format_bitstring(1, 0, 65), InternalFailure);
}

TEST(FormatBitstring, MatchesBitsetText) {
  std::mt19937_64 gen(0xb175);
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t index = gen();
    const auto lo = static_cast<unsigned>(gen() % 65);
    const auto hi = static_cast<unsigned>(gen() % 65);
    const std::string full = std::bitset<64>(index).to_string();  // bit 63 first
    // `bitset` text puts bit 63 first, so bits hi-1 down to lo start at 64 - hi. Example: lo = 1,
    // hi = 3 takes 2 characters from position 61.
    const std::string expected = hi > lo ? full.substr(64 - hi, hi - lo) : "";
    ASSERT_EQ(format_bitstring(index, lo, hi), expected) << index << " " << lo << " " << hi;
  }
}

// The byte-table writer against the bit-by-bit text, on every width (whole bytes, a partial
// top byte, none), touching nothing past the n characters.
TEST(WriteBitstring, EqualsFormatBitstringOnEveryWidth) {
  std::mt19937_64 gen(0x5eed);
  for (unsigned n = 0; n <= 64; ++n) {
    for (int i = 0; i < 50; ++i) {
      // All ones and zero are always tried first, so both extremes of each table row appear on
      // every width.
      const std::uint64_t index = i == 0 ? ~0ull : i == 1 ? 0 : gen();
      // The one trailing '#' must survive, so any write past the n characters fails the
      // comparison.
      std::string out(n + 1, '#');
      write_bitstring(index, n, out.data());
      ASSERT_EQ(out, format_bitstring(index, 0, n) + "#") << index << " " << n;
    }
  }
}

}  // namespace
}  // namespace kq
