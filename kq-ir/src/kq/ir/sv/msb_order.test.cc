#include "kq/ir/sv/msb_order.h"

#include <gtest/gtest.h>

namespace kq::sv {
namespace {

// Bit q of i moved to bit n - 1 - q, one bit at a time.
std::uint64_t reversed_index(std::uint64_t i, unsigned n) {
  std::uint64_t r = 0;
  for (unsigned q = 0; q < n; ++q) r |= ((i >> q) & 1u) << (n - 1 - q);
  return r;
}

TEST(MsbOrder, ReversalMovesEveryAmplitudeToItsMirroredIndex) {
  for (unsigned n : {0u, 1u, 3u, 8u, 17u}) {  // 17: the pooled pieces
    const std::uint64_t len = std::uint64_t{1} << n;
    StateVector a(len);
    for (std::uint64_t i = 0; i < len; ++i) a[i] = {double(i), -double(i) - 0.5};
    const StateVector b = reversed_bit_order(a, n);
    ASSERT_EQ(b.size(), len);
    for (std::uint64_t i = 0; i < len; ++i) ASSERT_EQ(b[reversed_index(i, n)], a[i]) << n << " " << i;
  }
}

}  // namespace
}  // namespace kq::sv
