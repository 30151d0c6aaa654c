#include "kq/ir/dm/dm_groups.h"

#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"

namespace kq::simd {
namespace {

// Bit q of the ket and of the bra of entry `index` of an n-qubit matrix.
unsigned ket_bit(std::uint64_t index, std::uint64_t q) { return (index >> q) & 1U; }
unsigned bra_bit(std::uint64_t index, std::uint64_t q, unsigned n) { return (index >> (q + n)) & 1U; }

// Walks every group and local entry and checks, against the bits of the entry index
// itself, that each entry of the buffer is visited exactly once, with the local ket and
// bra indices its qubit bits say (first qubit high), and that a group varies only the
// group's own bits.
void check_cover(const DmGroups& geo, std::uint64_t len, const std::vector<std::uint64_t>& qubits) {
  const std::size_t d = qubits.size() == 1 ? 2 : 4;
  std::vector<int> seen(len, 0);
  for (std::uint64_t g = 0; g < geo.count; ++g) {
    const std::uint64_t base = geo.base(g);
    for (std::size_t k = 0; k < d; ++k) {
      for (std::size_t l = 0; l < d; ++l) {
        const std::uint64_t e = base | geo.ket[k] | geo.bra[l];
        ASSERT_LT(e, len);
        seen[e]++;
        unsigned lk = 0, ll = 0;
        for (std::uint64_t q : qubits) {
          lk = 2 * lk + ket_bit(e, q);
          ll = 2 * ll + bra_bit(e, q, geo.n);
        }
        EXPECT_EQ(lk, k) << "entry " << e;
        EXPECT_EQ(ll, l) << "entry " << e;
        const std::uint64_t mask = geo.ket[d - 1] | geo.bra[d - 1];
        EXPECT_EQ(e & ~mask, base & ~mask);
      }
    }
  }
  for (std::uint64_t e = 0; e < len; ++e) EXPECT_EQ(seen[e], 1) << "entry " << e;
}

TEST(DmGroups, EveryEntryOnceWithItsLocalIndices) {
  for (unsigned n = 1; n <= 5; ++n) {
    const std::uint64_t len = std::uint64_t{1} << (2 * n);
    for (std::uint64_t a = 0; a < n; ++a) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " q=" << a);
      const DmGroups one = DmGroups::one_qubit("t", len, a);
      EXPECT_EQ(one.n, n);
      EXPECT_EQ(one.count, len / 4);
      check_cover(one, len, {a});
      for (std::uint64_t b = 0; b < n; ++b) {
        if (a == b) continue;
        SCOPED_TRACE(testing::Message() << "b=" << b);
        const DmGroups two = DmGroups::two_qubit("t", len, a, b);
        EXPECT_EQ(two.count, len / 16);
        check_cover(two, len, {a, b});
      }
    }
  }
}

TEST(DmGroups, WorkedExample) {
  // n = 2, (a, b) = (0, 1): entry (ket 1, bra 2) is at 1 | (2 << 2) = 9; qubit 0 set in the
  // ket gives local ket index 2, qubit 1 set in the bra gives local bra index 1.
  const DmGroups g = DmGroups::two_qubit("t", 16, 0, 1);
  EXPECT_EQ(g.base(0), 0u);
  EXPECT_EQ(g.ket[2] | g.bra[1], 9u);
  // Zero bits are inserted at 1 and 3 for qubit 1 of a 2-qubit matrix: group 3 (0b11)
  // becomes 0b0101.
  EXPECT_EQ(DmGroups::one_qubit("t", 16, 1).base(3), 5u);
}

TEST(DmGroups, QubitCountFromLength) {
  const struct {
    std::uint64_t len;
    unsigned n;
  } cases[] = {{1, 0}, {2, 0}, {4, 1}, {8, 1}, {16, 2}, {4096, 6}, {16384, 7}, {std::uint64_t{1} << 40, 20}};
  for (const auto& c : cases) EXPECT_EQ(dm_qubit_count(c.len), c.n) << c.len;
}

}  // namespace
}  // namespace kq::simd
