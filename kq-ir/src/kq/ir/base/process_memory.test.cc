/*
 * Checks rss_bytes against VmRSS from /proc/self/status, and checks that touching a large block
 * raises it.
 */
#include "kq/ir/base/process_memory.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace kq {
namespace {

std::uint64_t vm_rss_from_status() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      std::uint64_t kib = 0;
      in >> kib;
      return kib * 1024;
    }
    // Skips the rest of a line whose key did not match.
    std::getline(in, key);
  }
  return 0;
}

TEST(ProcessMemory, RssTracksTouchedMemory) {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t before = rss_bytes();
  ASSERT_GT(before, 0u);
  EXPECT_EQ(before % page, 0u);
  const std::uint64_t status = vm_rss_from_status();
  // The two reads happen at different moments, so an 8 MiB gap is tolerated.
  EXPECT_NEAR(static_cast<double>(before), static_cast<double>(status), 8.0 * (1 << 20));

  constexpr std::size_t kBytes = 64u << 20;
  std::unique_ptr<char[]> block(new char[kBytes]);
  std::memset(block.get(), 1, kBytes);
  const std::uint64_t after = rss_bytes();
  // Only half the touched 64 MiB is required, leaving slack for pages the system may not count.
  EXPECT_GE(after, before + kBytes / 2);
  EXPECT_EQ(block[kBytes - 1], 1);
}

}  // namespace
}  // namespace kq
