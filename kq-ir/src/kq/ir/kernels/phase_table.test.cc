/*
 * Checks that from_period appends the right copies in each precision and rejects any period that
 * is not a power of two of at least 2.
 */
#include "kq/ir/kernels/phase_table.h"

#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"

namespace kq {
namespace {

using cd = std::complex<double>;

TEST(PhaseTable, FromPeriodAppendsCopiesOfTheFirstTwoEntries) {
  const PhaseTable t = PhaseTable::from_period({cd(1, 0), cd(0, 1), cd(-1, 0), cd(0, -1)});
  // Entries 4 and 5 repeat entries 0 and 1, so a pair read starting at index 3 gets period entries
  // 3 and 0.
  EXPECT_EQ(t.entries, (std::vector<cd>{cd(1, 0), cd(0, 1), cd(-1, 0), cd(0, -1), cd(1, 0), cd(0, 1)}));
  EXPECT_EQ(t.period(), 4U);
  EXPECT_EQ(t.mask(), 3U);
  EXPECT_FALSE(t.empty());
  EXPECT_TRUE(PhaseTable{}.empty());
}

// Single precision reads four entries at a time: three copies, wrapping round a period of 2.
TEST(PhaseTable, SinglePrecisionTablesCarryThreeCopies) {
  using cf = std::complex<float>;
  const cf d0(1, 2), d1(3, 4);
  const BasicPhaseTable<cf> t = BasicPhaseTable<cf>::from_period({d0, d1});
  EXPECT_EQ(t.entries, (std::vector<cf>{d0, d1, d0, d1, d0}));
  EXPECT_EQ(t.period(), 2U);
  EXPECT_EQ(t.mask(), 1U);
}

TEST(PhaseTable, PeriodMustBeAPowerOfTwoOfAtLeastTwo) {
  // Zero, one, and the non-powers 3 and 6 each fail the check in from_period.
  for (std::size_t n : {0, 1, 3, 6}) {
    EXPECT_THROW(PhaseTable::from_period(std::vector<cd>(n, cd(1, 0))), InternalFailure) << n;
  }
  // The smallest valid period, 2, gives 2 + 2 entries.
  EXPECT_EQ(PhaseTable::from_period({cd(2, 0), cd(3, 0)}).size(), 4U);
}

}  // namespace
}  // namespace kq
