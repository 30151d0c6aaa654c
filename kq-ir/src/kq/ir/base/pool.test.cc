/*
 * Exercises the pool's loops. It checks that every index runs once, the grain splits, polled
 * rounds and stopping, and that body failures reach the caller. It also covers nested loops,
 * concurrent submitters, and a forked child that must build its own pool.
 */
#include "kq/ir/base/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/scoped_workers.test.h"

namespace kq {
namespace {

TEST(Pool, ParallelForVisitsEveryIndexOnce) {
  std::vector<std::atomic<int>> hits(1000);
  pool::parallel_for(0, hits.size(), [&](std::uint64_t i) { hits[i]++; });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST(Pool, RangesCoverTheRangeInGrainPieces) {
  struct Case {
    std::uint64_t n, grain;
    int workers;
    bool parallel;
    std::uint64_t calls;  // pieces the body sees
  };
  // Worked cases: 67 items by grain 8 make (67 - 1) / 8 + 1 = 9 pieces. Grain 0 is raised to 1,
  // giving 5 pieces. A grain of 64 on 64 items, parallel off, or one worker each give a single
  // call body(0, n), and n = 0 gives no call.
  for (const Case& c : {Case{64, 4, 4, true, 16}, Case{67, 8, 4, true, 9}, Case{5, 0, 4, true, 5},
                        Case{64, 4, 4, false, 1}, Case{64, 4, 1, true, 1}, Case{64, 64, 4, true, 1},
                        Case{0, 4, 4, true, 0}}) {
    test::ScopedWorkers workers(c.workers);
    std::vector<std::uint64_t> first(c.n, ~std::uint64_t{0});
    std::atomic<std::uint64_t> calls{0};
    pool::for_each_range(
        c.n, c.grain,
        [&](std::uint64_t lo, std::uint64_t hi) {
          ++calls;
          for (std::uint64_t i = lo; i < hi; ++i) first[i] = lo;
        },
        c.parallel);
    EXPECT_EQ(calls.load(), c.calls) << c.n << " by " << c.grain;
    // With a single call, every index records lo = 0, which is what piece = n yields.
    const std::uint64_t piece = c.calls > 1 ? std::max<std::uint64_t>(c.grain, 1) : c.n;
    for (std::uint64_t i = 0; i < c.n; ++i) EXPECT_EQ(first[i], i / piece * piece) << c.n << " by " << c.grain;
  }
}

TEST(Pool, BalancedGrainGivesAFewPiecesPerWorker) {
  test::ScopedWorkers workers(4);
  // Four workers times 8 pieces want 32 pieces, so 2^20 items give grain 2^20 / 32. For 100 items:
  // ceil(100 / 32) = 4, and with 4 per worker ceil(100 / 16) = 7. Five items want 5 pieces of 1,
  // and 0 items give the floor of 1.
  EXPECT_EQ(pool::balanced_grain(1 << 20), (1u << 20) / 32);
  EXPECT_EQ(pool::balanced_grain(100), 4u);
  EXPECT_EQ(pool::balanced_grain(100, 4), 7u);
  EXPECT_EQ(pool::balanced_grain(5), 1u);
  EXPECT_EQ(pool::balanced_grain(0), 1u);
}

// Rounds (the last one short) see absolute indices, every index once, each round finished
// before the next begins; a host that asks to stop ends the loop before the next round.
TEST(Pool, PolledRangesRunRoundAfterRound) {
  test::ScopedWorkers workers(4);
  constexpr std::uint64_t n = 1000, round = 64;
  std::vector<std::atomic<int>> hits(n);
  std::atomic<std::uint64_t> finished{0};
  std::atomic<bool> ordered{true};
  InterruptPoll poll;
  EXPECT_TRUE(pool::for_each_range_polled(n, round, poll, [&](std::uint64_t lo, std::uint64_t hi) {
    // A piece of a round may start only once every item of the earlier rounds has been counted,
    // that is, once finished has reached the round's first index.
    if (finished.load() < lo / round * round) ordered = false;
    for (std::uint64_t i = lo; i < hi; ++i) hits[i]++;
    finished += hi - lo;
  }));
  EXPECT_TRUE(ordered.load());
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);

  struct Host {
    // The host's check always answers yes, so the first poll after the interval asks to stop.
    Host() { set_interrupt_check([] { return true; }); }
    ~Host() { set_interrupt_check(nullptr); }
  } host;
  InterruptPoll asked;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // past the poll's interval
  std::atomic<int> calls{0};
  EXPECT_FALSE(pool::for_each_range_polled(n, round, asked, [&](std::uint64_t, std::uint64_t) { ++calls; }));
  // The stop is seen before the first round, so the body never runs.
  EXPECT_EQ(calls.load(), 0);
}

TEST(Pool, FailureInsideABodyReachesTheCaller) {
  // A failure thrown on a pool thread must come back as the same exception type on the calling
  // thread, for both parallel_for and join.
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
    // The inner loop runs serially on whichever thread runs the outer index, yet must still visit
    // each of its 64 indices once.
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
        // Four threads submit at once: one holds the pool and the rest run their loops serially,
        // and no index may be lost or repeated.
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
  // 499500 is the sum of 0 through 999, so the parent's pool has really run before the fork.
  ASSERT_EQ(sum.load(), 499500u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a hang ends the child by SIGALRM
    std::atomic<std::uint64_t> s{0};
    for (int round = 0; round < 100; ++round) pool::parallel_for(0, 1000, [&](std::uint64_t i) { s += i; });
    // _exit ends the child without running the parent's exit handlers or test teardown. Exit code
    // 3 reports a wrong sum.
    _exit(s.load() == 100 * 499500u ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kq
