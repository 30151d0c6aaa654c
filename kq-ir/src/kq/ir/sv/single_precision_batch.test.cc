// The shared run driver's batching of chunk-local steps, in single precision.
#include <gtest/gtest.h>

#include "kq/ir/sv/single_precision.h"
#include "kq/ir/sv/batch_identity.test.h"

namespace kq::sv {
namespace {

TEST(SinglePrecisionBatch, BatchedRunMatchesStepByStepBitForBit) {
  const auto [errors, batched] = testing::batch_mismatches<SinglePrecision>();
  EXPECT_TRUE(batched) << "no plan had two chunk-local steps in a row";
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace kq::sv
