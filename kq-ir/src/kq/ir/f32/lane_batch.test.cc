// The shared run driver's batching of chunk-local steps, in the single-precision lane.
#include <gtest/gtest.h>

#include "kq/ir/f32/single_precision.h"
#include "kq/ir/sv/batch_identity.test.h"

namespace kq::f32lane {
namespace {

TEST(LaneBatch, BatchedRunMatchesStepByStepBitForBit) {
  const auto [errors, batched] = testing::batch_mismatches<SinglePrecision>();
  EXPECT_TRUE(batched) << "no plan had two chunk-local steps in a row";
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace kq::f32lane
