// The shared run driver's batching of chunk-local steps, in double precision.
#include "kq/ir/sv/plan_executor.h"

#include <gtest/gtest.h>

#include "kq/ir/sv/batch_identity.test.h"
#include "kq/ir/sv/double_precision.h"

namespace kq::sv {
namespace {

TEST(PlanExecutor, BatchedRunMatchesStepByStepBitForBit) {
  const auto [errors, batched] = testing::batch_mismatches<DoublePrecision>();
  EXPECT_TRUE(batched) << "no plan had two chunk-local steps in a row";
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace kq::sv
