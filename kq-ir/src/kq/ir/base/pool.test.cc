#include "kq/ir/base/pool.h"

#include <atomic>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scoped_workers.test.h"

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

TEST(Pool, NestedLoopsRunOnTheThreadThatMeetsThem) {
  test::ScopedWorkers workers(4);
  std::vector<std::atomic<int>> hits(64 * 64);
  pool::parallel_for(0, 64, [&](std::uint64_t i) {
    EXPECT_TRUE(pool::in_worker());
    pool::parallel_for(0, 64, [&](std::uint64_t j) { hits[i * 64 + j]++; });
  });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_FALSE(pool::in_worker());
}

TEST(Pool, LoopsFromSeveralThreadsAllFinish) {
  test::ScopedWorkers workers(4);
  std::vector<std::atomic<int>> hits(4 * 5000);
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        pool::parallel_for(0, 100, [&](std::uint64_t i) { hits[t * 5000 + round * 100 + i]++; });
      }
    });
  }
  for (auto& c : callers) c.join();
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

// Threads do not survive fork: a child of a process whose pool has run must build its own
// instead of waiting for the parent's workers for ever.
TEST(Pool, ForkedChildRunsParallelLoops) {
  test::ScopedWorkers workers(4);
  std::atomic<std::uint64_t> sum{0};
  pool::parallel_for(0, 1000, [&](std::uint64_t i) { sum += i; });
  ASSERT_EQ(sum.load(), 499500u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a hang ends the child by SIGALRM
    std::atomic<std::uint64_t> s{0};
    for (int round = 0; round < 100; ++round) pool::parallel_for(0, 1000, [&](std::uint64_t i) { s += i; });
    _exit(s.load() == 100 * 499500u ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kq
