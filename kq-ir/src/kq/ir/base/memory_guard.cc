/*
 * Turns a qubit count into a byte size with overflow checks and compares it against 90% of the
 * room memory_room reports, producing a Memory error naming the request when it does not fit.
 */
#include "kq/ir/base/memory_guard.h"

#include <fmt/format.h>

#include "kq/ir/base/memory_limits.h"

namespace kq {

// Integer division: 1000 keeps 900, and a room under 10 bytes is kept whole.
std::uint64_t usable_room(std::uint64_t room) { return room - room / 10; }

std::uint64_t available_memory_bytes() { return usable_room(memory_room().value_or(0)); }

std::optional<std::uint64_t> bytes_for(unsigned n_qubits, std::uint64_t entry_bytes, bool squared) {
  const unsigned shift = squared ? 2 * n_qubits : n_qubits;
  // Zero-byte entries need nothing, whatever the shift.
  if (entry_bytes == 0) return 0;
  // Shifting by 64 or more is undefined, and an entry above UINT64_MAX >> shift would overflow:
  // with n = 62, entry 3 gives 3 << 62 but entry 4 is refused.
  if (shift >= 64 || entry_bytes > (UINT64_MAX >> shift)) return std::nullopt;
  return entry_bytes << shift;
}

std::expected<void, Error> check_allocation(std::uint64_t bytes_needed, std::string_view what) {
  if (bytes_needed <= kUncheckedRequestBytes) return {};
  const std::optional<std::uint64_t> room = memory_room();
  if (!room) return {};
  const std::uint64_t available = usable_room(*room);
  if (bytes_needed <= available) return {};
  return failf(ErrorKind::Memory, "{} needs {} bytes, more than the {} bytes of memory available", what, bytes_needed,
               available);
}

std::expected<void, Error> check_dense_allocation(unsigned n_qubits, std::uint64_t bytes_needed, const char* what) {
  return check_allocation(bytes_needed, fmt::format("{} of {} qubits", what, n_qubits));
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
