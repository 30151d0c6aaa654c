/*
 * Tests the memory-headroom readers on throw-away proc and cgroup trees, so no case depends on the
 * machine running it. The cases pin down the expected behaviour: cgroup v1 and v2 layouts give the
 * group's limit minus its usage, and a tighter parent group wins. /proc/meminfo gives the
 * machine's available memory, and memory_room takes the smaller of the two.
 */
#include "kq/ir/base/memory_limits.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace kq {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A throw-away tree with a proc/ and a cgroup/ root holding the given files.
class FixtureTree {
 public:
  // The root name joins the process id and a per-process counter, so parallel test binaries and
  // successive trees in one test never share a directory. proc/self and cgroup are created even
  // when no file lands in them, so both roots always exist.
  explicit FixtureTree(const std::map<std::string, std::string>& files) {
    root_ = fs::temp_directory_path() /
            ("kq-memory-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(root_ / "proc" / "self");
    fs::create_directories(root_ / "cgroup");
    for (const auto& [path, text] : files) {
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << text;
    }
  }
  // Removes the whole tree, so the next case starts from nothing.
  ~FixtureTree() { fs::remove_all(root_); }
  // The proc root comes first and the cgroup root second, in the order MemoryRoots is
  // brace-initialised.
  MemoryRoots roots() const { return {(root_ / "proc").string(), (root_ / "cgroup").string()}; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// MemAvailable is 16 GiB while MemFree is only 1 GiB, so the 16 GiB the test expects shows
// MemAvailable is read rather than MemFree.
const std::string kMeminfo = "MemTotal:       33554432 kB\nMemFree:         1048576 kB\nMemAvailable:   16777216 kB\n";

TEST(MemoryLimits, ReadsEachCgroupLayout) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::optional<std::uint64_t> room;
  };
  // Worked cases: the parent group with limit 2147483648 and usage 536870912 leaves 1.5 GiB, and
  // the app's own "max" does not lift it. v1 gives 512 MiB minus 256 MiB, which is kGiB / 4. A
  // usage of 4096 above a limit of 100 gives 0, not a wrapped value. A missing file, "max", or the
  // very large v1 limit each give nullopt.
  const Case cases[] = {
      {"v2: limit minus usage of the process's group",
       {{"proc/self/cgroup", "0::/user.slice/app\n"},
        {"cgroup/user.slice/app/memory.max", "4294967296\n"},
        {"cgroup/user.slice/app/memory.current", "1073741824\n"}},
       3 * kGiB},
      {"v2: a tighter parent group wins",
       {{"proc/self/cgroup", "0::/user.slice/app\n"},
        {"cgroup/user.slice/app/memory.max", "max\n"},
        {"cgroup/user.slice/memory.max", "2147483648\n"},
        {"cgroup/user.slice/memory.current", "536870912\n"}},
       kGiB + kGiB / 2},
      {"v2 in a container namespace: the group is the mount's root",
       {{"proc/self/cgroup", "0::/\n"}, {"cgroup/memory.max", "1073741824\n"}, {"cgroup/memory.current", "0\n"}},
       kGiB},
      {"v2 without limits", {{"proc/self/cgroup", "0::/a\n"}, {"cgroup/a/memory.max", "max\n"}}, std::nullopt},
      {"v2: usage above the limit leaves nothing",
       {{"proc/self/cgroup", "0::/a\n"}, {"cgroup/a/memory.max", "100\n"}, {"cgroup/a/memory.current", "4096\n"}},
       0},
      {"v1 memory controller",
       {{"proc/self/cgroup", "12:pids:/x\n4:cpu,memory:/docker/abc\n0::/\n"},
        {"cgroup/memory/docker/abc/memory.limit_in_bytes", "536870912\n"},
        {"cgroup/memory/docker/abc/memory.usage_in_bytes", "268435456\n"}},
       kGiB / 4},
      {"v1 unlimited",
       {{"proc/self/cgroup", "4:memory:/\n"},
        {"cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"cgroup/memory/memory.usage_in_bytes", "1000\n"}},
       std::nullopt},
      {"no cgroup file", {}, std::nullopt},
      {"no limit files", {{"proc/self/cgroup", "0::/init.scope\n"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case builds a fresh tree, and the tree is removed at the end of its loop iteration.
    FixtureTree tree(c.files);
    EXPECT_EQ(cgroup_room(tree.roots()), c.room) << c.name;
  }
}

TEST(MemoryLimits, RoomIsTheLeastOfMachineAndGroup) {
  {
    FixtureTree tree({{"proc/meminfo", kMeminfo},
                      {"proc/self/cgroup", "0::/a\n"},
                      {"cgroup/a/memory.max", "2147483648\n"},
                      {"cgroup/a/memory.current", "0\n"}});
    EXPECT_EQ(meminfo_available(tree.roots()), 16 * kGiB);
    // The group allows 2 GiB minus 0 and the machine 16 GiB, so the room is the group's 2 GiB.
    EXPECT_EQ(memory_room(tree.roots()), 2 * kGiB);
  }
  {
    // An empty cgroup file names no group, so the room falls back to the machine's 16 GiB.
    FixtureTree tree({{"proc/meminfo", kMeminfo}, {"proc/self/cgroup", ""}});
    EXPECT_EQ(memory_room(tree.roots()), 16 * kGiB);
  }
  {
    // Without a MemAvailable line, the expected value is MemFree plus Cached: 1024 + 1024 kB =
    // 2048 * 1024 bytes.
    FixtureTree tree({{"proc/meminfo", "MemFree: 1024 kB\nCached: 1024 kB\n"}, {"proc/self/cgroup", ""}});
    EXPECT_EQ(meminfo_available(tree.roots()), 2048u * 1024);
  }
  FixtureTree empty({});
  // With no meminfo file at all, there is no value.
  EXPECT_EQ(meminfo_available(empty.roots()), std::nullopt);
}

}  // namespace
}  // namespace kq
