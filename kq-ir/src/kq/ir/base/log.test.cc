/*
 * Tests the logging facade: nothing is formatted or delivered without a sink, records reach an
 * installed sink with level, target and message intact, a sink may uninstall itself from inside a
 * call, and every record written while sinks are swapped lands in one of them.
 */
#include "kq/ir/base/log.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Counts how often it is formatted, to see that an uninstalled logger formats nothing.
struct Counted {
  // Points at the test's counter, which each formatting of this value bumps and then prints.
  int* formats;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
  auto format(const Counted& c, fmt::format_context& ctx) const {
    ++*c.formats;
    return fmt::formatter<int>::format(*c.formats, ctx);
  }
};

namespace kq::log {
namespace {

struct Record {
  Level level;
  std::string target, message;
};

class Log : public ::testing::Test {
 protected:
  // Removes the sink after each test, since the sinks capture locals of the finished test.
  void TearDown() override { set_sink({}); }
};

TEST_F(Log, SilentWithoutSinkAndDeliversWithOne) {
  int formats = 0;
  EXPECT_FALSE(enabled());
  write(Level::Warn, "kq_ir::ops", "nobody listens");
  // Without a sink the arguments are never formatted, so the counter stays at zero.
  writef(Level::Info, "kq_compiler", "Running pass: {}", Counted{&formats});
  EXPECT_EQ(formats, 0);

  std::vector<Record> records;
  set_sink([&](Level l, std::string_view t, std::string_view m) {
    records.push_back({l, std::string(t), std::string(m)});
  });
  EXPECT_TRUE(enabled());
  write(Level::Warn, "kq_ir::ops", "no matrix");
  writef(Level::Info, "kq_compiler", "Running pass: {}", "CancelInversesPass");
  writef(Level::Trace, "kq_compiler", "{}", Counted{&formats});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, Level::Warn);
  EXPECT_EQ(records[0].target, "kq_ir::ops");
  EXPECT_EQ(records[0].message, "no matrix");
  EXPECT_EQ(records[1].level, Level::Info);
  EXPECT_EQ(records[1].target, "kq_compiler");
  EXPECT_EQ(records[1].message, "Running pass: CancelInversesPass");
  // The counter was still 0, so this first formatting bumps it to 1 and prints it, showing that
  // writef formats once.
  EXPECT_EQ(records[2].message, "1");

  set_sink({});
  EXPECT_FALSE(enabled());
  write(Level::Error, "kq_ir::ops", "dropped");
  EXPECT_EQ(records.size(), 3u);
}

TEST_F(Log, SinkMayReplaceItselfAndSwapsAreSafeUnderLoad) {
  // A sink that uninstalls itself must not deadlock.
  int calls = 0;
  set_sink([&](Level, std::string_view, std::string_view) {
    ++calls;
    set_sink({});
  });
  // write calls the sink outside the lock, so the nested set_sink can take it; the second write
  // then finds no sink.
  write(Level::Info, "t", "a");
  write(Level::Info, "t", "b");
  EXPECT_EQ(calls, 1);

  // Writers race with sink swaps; every record reaches exactly one of the two sinks.
  std::atomic<int> first{0}, second{0};
  const Sink to_first = [&](Level, std::string_view, std::string_view) { first++; };
  const Sink to_second = [&](Level, std::string_view, std::string_view) { second++; };
  set_sink(to_first);
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < kPerThread; ++i) write(Level::Debug, "kq_compiler", "x");
    });
  }
  // Each write copies the current sink pointer under the lock, so a swap in mid-call still
  // finishes on the old sink and no record is lost.
  for (int i = 0; i < 200; ++i) set_sink(i % 2 ? to_first : to_second);
  for (auto& w : writers) w.join();
  EXPECT_EQ(first + second, kThreads * kPerThread);
}

}  // namespace
}  // namespace kq::log
