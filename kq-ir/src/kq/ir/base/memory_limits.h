#pragma once
// How much more memory this process may take: the machine's available memory, and below it
// the limits put on the process, a control group's memory limit (containers) and the
// address-space and data rlimits (ulimit -v, ulimit -d). Each reader takes the roots of the
// files it reads, so that it can be pointed at fixture trees.
#include <cstdint>
#include <optional>
#include <string>

namespace kq {

/// Where the readers find the kernel's files.
struct MemoryRoots {
  std::string proc = "/proc";
  std::string cgroup = "/sys/fs/cgroup";
};

/// MemAvailable of <proc>/meminfo, else MemFree + Cached; nullopt when unreadable.
std::optional<std::uint64_t> meminfo_available(const MemoryRoots& roots);

/// Room left under the memory limit of this process's control group and of every group
/// above it: memory.max minus memory.current (v2), or, where no v2 limit file exists,
/// memory.limit_in_bytes minus memory.usage_in_bytes of the v1 memory controller. The
/// group comes from <proc>/self/cgroup. nullopt when no group sets a limit.
std::optional<std::uint64_t> cgroup_room(const MemoryRoots& roots);

/// Room left under RLIMIT_AS (against the process's size from <proc>/self/statm) and
/// RLIMIT_DATA (against its data size); nullopt when neither is set.
std::optional<std::uint64_t> rlimit_room(const MemoryRoots& roots);

/// The least of the three; nullopt when none is known.
std::optional<std::uint64_t> memory_room(const MemoryRoots& roots = {});

}  // namespace kq
