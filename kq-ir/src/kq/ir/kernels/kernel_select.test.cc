/*
 * Checks that each kernel decision is taken once per process, from the environment and the
 * processor, and then stays fixed. KernelSelectChild.Report runs only in a child process: it takes
 * the first answers concurrently on pool threads, changes every variable, asks again and prints
 * one report line. run_child starts that child with a prepared environment, captures its output
 * through a pipe and parses the line into a Report. FreshProcessDecisions starts one child per
 * settings case and compares the report with the expected decisions.
 */
#include "kq/ir/kernels/kernel_select.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kq/ir/base/cpu_features.h"
#include "kq/ir/base/pool.h"

extern char** environ;

namespace kq {
namespace {

// The decisions are cached once per process, so each case runs in a fresh copy of this
// binary that executes only KernelSelectChild.Report with a prepared environment.
constexpr const char* kChildMarker = "KQTEST_SELECT_CHILD";

struct Snapshot {
  int simd = -1, v2 = -1;
  unsigned long long pair = 0, scale = 0;
};

struct Report {
  Snapshot first, later;
  int processor = -1;
  // 1 when all 64 concurrent snapshots agreed, 0 otherwise; stays -1 when no report line was read.
  int threads_agree = -1;
};

Snapshot take_snapshot() {
  return {simd_enabled() ? 1 : 0, pair_v2_requested() ? 1 : 0, pair_min_setting(), scale_min_setting()};
}

TEST(KernelSelectChild, Report) {
  if (std::getenv(kChildMarker) == nullptr) GTEST_SKIP() << "runs only as a child of the KernelSelect tests";
  // The first decisions are taken concurrently on pool threads.
  std::vector<Snapshot> seen(64);
  // Each index writes only its own slot, so the snapshots need no locking.
  pool::parallel_for(0, seen.size(), [&](std::uint64_t i) { seen[i] = take_snapshot(); });
  bool agree = true;
  for (const auto& s : seen) {
    agree = agree && s.simd == seen[0].simd && s.v2 == seen[0].v2 && s.pair == seen[0].pair &&
            s.scale == seen[0].scale;
  }
  const Snapshot first = seen[0];
  const int processor = processor_answer_state();
  // Changing the environment afterwards must not move any decision.
  setenv("KQ_NO_SIMD", first.simd ? "1" : "0", 1);
  setenv("KQ_PAIR_V2", first.v2 ? "0" : "1", 1);
  setenv("KQ_PAIR_MIN", "7", 1);
  setenv("KQ_SCALE_MIN", "9", 1);
  const Snapshot later = take_snapshot();
  std::printf("kq-select-report %d %d %llu %llu %d %d %d %d %llu %llu\n", first.simd, first.v2, first.pair,
              first.scale, processor, agree ? 1 : 0, later.simd, later.v2, later.pair, later.scale);
  std::fflush(stdout);
}

// Runs the child with the parent's KQ_ variables removed and `settings` added.
Report run_child(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  // Starts from this process's environment so that the child's remaining variables match the
  // parent's.
  for (char** e = environ; *e != nullptr; ++e) {
    // Sharding or report variables of the parent's runner must not reach the child.
    const bool dropped = std::strncmp(*e, "KQ_", 3) == 0 || std::strncmp(*e, "GTEST_", 6) == 0 ||
                         std::strncmp(*e, "TEST_SHARD_", 11) == 0 || std::strncmp(*e, "OMP_NUM_THREADS=", 16) == 0;
    if (!dropped) env.emplace_back(*e);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  env.push_back(std::string(kChildMarker) + "=1");
  // Replaces the parent's value, dropped above, with a fixed one.
  env.push_back("OMP_NUM_THREADS=4");
  std::vector<char*> envp;
  // The strings in `env` own the text and must outlive `envp` until posix_spawn has copied them.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  // /proc/self/exe re-runs this same test binary, and the filter limits the child to the reporting
  // test.
  std::string exe = "/proc/self/exe", filter = "--gtest_filter=KernelSelectChild.Report";
  char* argv[] = {exe.data(), filter.data(), nullptr};

  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end; the read end is closed in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its own write end so that the read loop sees end-of-file once the child
  // exits.
  close(fds[1]);
  EXPECT_EQ(rc, 0);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits only when a child was actually started.
  if (rc == 0) waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  Report r;
  // The report is searched for because the test framework prints its own lines around it.
  const auto at = out.find("kq-select-report ");
  EXPECT_NE(at, std::string::npos) << out;
  // Without a report line, `r` keeps its defaults (-1 for the flags), so the checks in the caller
  // fail.
  if (at != std::string::npos) {
    std::sscanf(out.c_str() + at, "kq-select-report %d %d %llu %llu %d %d %d %d %llu %llu", &r.first.simd,
                &r.first.v2, &r.first.pair, &r.first.scale, &r.processor, &r.threads_agree, &r.later.simd,
                &r.later.v2, &r.later.pair, &r.later.scale);
  }
  return r;
}

TEST(KernelSelect, FreshProcessDecisions) {
  const int cpu = cpu_has_avx2_fma() ? 1 : 0;
  struct Case {
    std::vector<std::string> settings;
    int simd, v2;
    unsigned long long pair, scale;
    bool asks_processor;
  };
  // Flags are on only for the exact text "1" ("01", " 1" and "1 " are not). Numbers accept a
  // leading '+' and leading zeros; spaces, '-', a lone '+', trailing bytes and values above 2^64 -
  // 1 fall back to the default of 4096.
  const Case cases[] = {
      {{}, cpu, 0, 4096, 4096, true},
      {{"KQ_NO_SIMD=1", "KQ_PAIR_V2=1", "KQ_PAIR_MIN=+0", "KQ_SCALE_MIN=00012"}, 0, 1, 0, 12, false},
      {{"KQ_NO_SIMD=0", "KQ_PAIR_V2= 1", "KQ_PAIR_MIN=4096 ", "KQ_SCALE_MIN= 7"}, cpu, 0, 4096, 4096, true},
      {{"KQ_NO_SIMD=yes", "KQ_PAIR_V2=true", "KQ_PAIR_MIN=-1", "KQ_SCALE_MIN=18446744073709551616"},
       cpu, 0, 4096, 4096, true},
      {{"KQ_NO_SIMD= 1", "KQ_PAIR_V2=01", "KQ_PAIR_MIN=", "KQ_SCALE_MIN=18446744073709551615"},
       cpu, 0, 4096, 18446744073709551615ull, true},
      {{"KQ_NO_SIMD=1 ", "KQ_PAIR_V2=1\xff", "KQ_PAIR_MIN=+", "KQ_SCALE_MIN=12\xff"}, cpu, 0, 4096, 4096, true},
      {{"KQ_NO_SIMD=\xff", "KQ_PAIR_MIN=0"}, cpu, 0, 0, 4096, true},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& s : c.settings) label += "[" + s + "] ";
    SCOPED_TRACE(label);
    const Report r = run_child(c.settings);
    EXPECT_EQ(r.first.simd, c.simd);
    EXPECT_EQ(r.first.v2, c.v2);
    EXPECT_EQ(r.first.pair, c.pair);
    EXPECT_EQ(r.first.scale, c.scale);
    EXPECT_EQ(r.threads_agree, 1);
    // KQ_NO_SIMD = "1" decides without asking the processor.
    EXPECT_EQ(r.processor, c.asks_processor ? (cpu ? 1 : 2) : 0);
    // Cached: the environment changed in between, the answers did not.
    EXPECT_EQ(r.later.simd, r.first.simd);
    EXPECT_EQ(r.later.v2, r.first.v2);
    EXPECT_EQ(r.later.pair, r.first.pair);
    EXPECT_EQ(r.later.scale, r.first.scale);
  }
}

}  // namespace
}  // namespace kq
