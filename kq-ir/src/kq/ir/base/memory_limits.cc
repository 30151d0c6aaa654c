/*
 * Bounds how much more memory the process can take by reading the kernel's files under the given
 * roots. meminfo_available, cgroup_room and rlimit_room each answer on their own, and memory_room
 * keeps the least known answer, so a group limit or rlimit below the machine's free memory wins.
 * The group reader finds this process's group in <proc>/self/cgroup, then walks that group and
 * each ancestor, subtracting usage from each finite limit and keeping the smallest remainder. None
 * of the readers reports an error: a missing file makes its source unknown or counts as no usage.
 */
#include "kq/ir/base/memory_limits.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "kq/ir/base/settings.h"

namespace kq {
namespace {

// v1 writes "no limit" as a huge page-rounded number.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

// nullopt when the file cannot be opened or is empty.
std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::uint64_t> number_in(const std::string& path) {
  const auto line = first_line(path);
  return line ? settings::parse_unsigned(*line, true) : std::nullopt;
}

// Clamps at zero when usage already exceeds the limit.
std::uint64_t minus(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

// The first value seen becomes the least.
void keep_least(std::optional<std::uint64_t>& least, std::uint64_t value) {
  least = least ? std::min(*least, value) : value;
}

// The group's path and each path above it, "/" last.
std::vector<std::string> with_ancestors(std::string path) {
  // Trailing slashes go first: "/a/b/" yields "/a/b", "/a", then "/"; "/" itself yields just "/".
  std::vector<std::string> out;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (;;) {
    out.push_back(path.empty() ? "/" : path);
    const auto slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) break;
    path.erase(slash);
  }
  return out;
}

// The path of the v2 group ("0::/path") and of the v1 memory controller ("N:a,memory:/path").
struct GroupPaths {
  std::optional<std::string> v2, v1;
};

// A line without two colons is skipped; the path is everything after the second colon, and of
// several lines naming the memory controller the last wins.
GroupPaths group_paths(const MemoryRoots& roots) {
  GroupPaths out;
  std::ifstream in(roots.proc + "/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const auto a = line.find(':');
    const auto b = a == std::string::npos ? std::string::npos : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string_view id(line.data(), a), controllers(line.data() + a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (id == "0" && controllers.empty()) {
      out.v2 = path;
      continue;
    }
    std::istringstream names{std::string(controllers)};
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") out.v1 = path;
    }
  }
  return out;
}

// Least room over the group and its ancestors that have a limit file; `seen` tells
// whether any limit file was found at all.
std::optional<std::uint64_t> least_room(const std::string& mount, const std::string& path, const char* limit_file,
                                        const char* usage_file, bool& seen) {
  std::optional<std::uint64_t> least;
  for (const std::string& p : with_ancestors(path)) {
    // The root group's files sit directly in the mount.
    const std::string dir = mount + (p == "/" ? "" : p);
    const auto limit_text = first_line(dir + "/" + limit_file);
    if (!limit_text) continue;
    seen = true;
    const auto limit = settings::parse_unsigned(*limit_text, true);
    if (!limit || *limit >= kNoLimitFrom) continue;  // "max", or v1's "no limit"
    // An unreadable usage file counts as no usage, leaving the whole limit as room.
    keep_least(least, minus(*limit, number_in(dir + "/" + usage_file).value_or(0)));
  }
  return least;
}

}  // namespace

std::optional<std::uint64_t> meminfo_available(const MemoryRoots& roots) {
  std::ifstream in(roots.proc + "/meminfo");
  if (!in) return std::nullopt;
  std::optional<std::uint64_t> available, free, cached;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, unit;
    std::uint64_t kib = 0;
    if (!(fields >> key >> kib)) continue;
    fields >> unit;
    // Lines in other units, or too large to turn into bytes without overflow, are ignored.
    if (unit != "kB" || kib > UINT64_MAX / 1024) continue;
    if (key == "MemAvailable:") available = kib * 1024;
    if (key == "MemFree:") free = kib * 1024;
    if (key == "Cached:") cached = kib * 1024;
  }
  if (available) return available;
  if (free && cached) return *free + *cached;
  return std::nullopt;
}

std::optional<std::uint64_t> cgroup_room(const MemoryRoots& roots) {
  const GroupPaths paths = group_paths(roots);
  bool seen = false;
  if (paths.v2) {
    auto room = least_room(roots.cgroup, *paths.v2, "memory.max", "memory.current", seen);
    // Any v2 limit file, even one saying no limit, settles the answer; only without one are the v1
    // files consulted.
    if (seen) return room;
  }
  if (paths.v1) {
    return least_room(roots.cgroup + "/memory", *paths.v1, "memory.limit_in_bytes", "memory.usage_in_bytes", seen);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> rlimit_room(const MemoryRoots& roots) {
  std::ifstream in(roots.proc + "/self/statm");
  // Six fields in pages; a read failure leaves the stream failed, which marks the usage unknown.
  std::uint64_t pages[6] = {};
  for (auto& p : pages) in >> p;
  const long page = sysconf(_SC_PAGESIZE);
  const bool known = static_cast<bool>(in) && page > 0;
  // Saturates instead of overflowing, so an absurd page count leaves no room through minus.
  const auto bytes = [&](std::uint64_t n) { return n > UINT64_MAX / static_cast<std::uint64_t>(page) ? UINT64_MAX : n * page; };
  std::optional<std::uint64_t> least;
  // statm: size resident shared text lib data; the whole size counts against RLIMIT_AS,
  // data (with the stack) against RLIMIT_DATA. Unknown usage counts as none.
  const std::pair<int, int> limits[] = {{RLIMIT_AS, 0}, {RLIMIT_DATA, 5}};
  for (const auto& [resource, field] : limits) {
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
    keep_least(least, minus(r.rlim_cur, known ? bytes(pages[field]) : 0));
  }
  return least;
}

std::optional<std::uint64_t> memory_room(const MemoryRoots& roots) {
  std::optional<std::uint64_t> least;
  // For example, 8 GiB available, 2 GiB left under the group limit and no rlimit give 2 GiB.
  for (const auto& room : {meminfo_available(roots), cgroup_room(roots), rlimit_room(roots)}) {
    if (room) keep_least(least, *room);
  }
  return least;
}

}  // namespace kq
