/*
 * Reads this process's resident memory from /proc/self/statm.
 */
#include "kq/ir/base/process_memory.h"

#include <fstream>

#include <unistd.h>

namespace kq {

std::uint64_t rss_bytes() {
  std::ifstream in("/proc/self/statm");
  std::uint64_t total_pages = 0, resident_pages = 0;
  // The first two fields are total and resident pages; only resident pages count.
  if (!(in >> total_pages >> resident_pages)) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return 0;
  const auto page_bytes = static_cast<std::uint64_t>(page);
  // A product that would overflow 64 bits counts as a failure and gives 0.
  if (resident_pages > UINT64_MAX / page_bytes) return 0;
  return resident_pages * page_bytes;
}

}  // namespace kq
