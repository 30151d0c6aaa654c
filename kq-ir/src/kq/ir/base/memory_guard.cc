#include "kq/ir/base/memory_guard.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace kq {

std::uint64_t available_memory_bytes() {
  std::ifstream in("/proc/meminfo");
  if (!in) return 0;
  std::optional<std::uint64_t> available, free, cached;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, unit;
    std::uint64_t kib = 0;
    if (!(fields >> key >> kib)) continue;
    fields >> unit;
    if (unit != "kB" || kib > UINT64_MAX / 1024) continue;
    if (key == "MemAvailable:") available = kib * 1024;
    if (key == "MemFree:") free = kib * 1024;
    if (key == "Cached:") cached = kib * 1024;
  }
  if (available) return *available;
  if (free && cached) return *free + *cached;
  return 0;
}

std::optional<std::uint64_t> bytes_for(unsigned n_qubits, std::uint64_t entry_bytes, bool squared) {
  const unsigned shift = squared ? 2 * n_qubits : n_qubits;
  if (entry_bytes == 0) return 0;
  if (shift >= 64 || entry_bytes > (UINT64_MAX >> shift)) return std::nullopt;
  return entry_bytes << shift;
}

std::expected<void, Error> check_dense_allocation(unsigned n_qubits, std::uint64_t bytes_needed, const char* what) {
  const std::uint64_t available = available_memory_bytes();
  if (available == 0 || bytes_needed <= available) return {};
  return failf(ErrorKind::Memory, "{} of {} qubits needs {} bytes, more than the {} bytes of memory available", what,
               n_qubits, bytes_needed, available);
}

std::expected<void, Error> check_dense_state(unsigned n_qubits, std::uint64_t entry_bytes, bool squared,
                                             const char* what) {
  const auto bytes = bytes_for(n_qubits, entry_bytes, squared);
  if (!bytes) {
    return failf(ErrorKind::Memory, "{} of {} qubits needs more bytes than a 64-bit size can hold", what, n_qubits);
  }
  return check_dense_allocation(n_qubits, *bytes, what);
}

}  // namespace kq
