#include "kq/ir/base/pool.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"

namespace kq {
namespace {

TEST(Pool, ParallelForVisitsEveryIndexOnce) {
  std::vector<std::atomic<int>> hits(1000);
  pool::parallel_for(0, hits.size(), [&](std::uint64_t i) { hits[i]++; });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST(Pool, ChunksCoverTheRange) {
  std::vector<int> v(64, 0);
  pool::parallel_chunks(v.size(), 16, [&](std::uint64_t start, std::uint64_t len) {
    for (std::uint64_t i = start; i < start + len; ++i) v[i] = static_cast<int>(start);
  });
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], static_cast<int>(i / 4 * 4));
}

TEST(Pool, FailureInsideABodyReachesTheCaller) {
  EXPECT_THROW(pool::parallel_for(0, 100, [](std::uint64_t i) { KQ_CHECK(i != 37, "bad index {}", i); }),
               InternalFailure);
  EXPECT_THROW(pool::join([] {}, [] { stop("right side"); }), InternalFailure);
}

TEST(Pool, JoinRunsBoth) {
  int a = 0, b = 0;
  pool::join([&] { a = 1; }, [&] { b = 2; });
  EXPECT_EQ(a + b, 3);
}

}  // namespace
}  // namespace kq
