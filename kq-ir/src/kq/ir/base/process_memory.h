#pragma once
// Memory of the running process, for the module function rss_bytes.
#include <cstdint>

namespace kq {

/// Resident set size of this process in bytes (resident pages of /proc/self/statm times
/// the page size); 0 on any failure.
std::uint64_t rss_bytes();

}  // namespace kq
