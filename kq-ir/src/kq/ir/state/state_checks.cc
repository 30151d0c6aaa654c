/*
 * Shared precondition checks that back ends run before reading their state; each returns an empty
 * success or an Error whose text names the operation. Every refusal here is ErrorKind::Method
 * except guard_dense_buffer's, which comes from the memory guard's check_dense_state.
 */
#include "kq/ir/state/state_checks.h"

#include <algorithm>
#include <vector>

#include "kq/ir/base/memory_guard.h"

namespace kq {

std::expected<void, Error> check_flips_inside(std::string_view op, std::span<const PauliTerm> observable,
                                              std::uint64_t n) {
  for (std::size_t t = 0; t < observable.size(); ++t) {
    const auto& codes = observable[t].paulis;
    // A non-negative j marks a flip found beyond n; the loop returns on the first such term, and
    // any code there other than kX is named Y.
    if (const std::int64_t j = first_flip_beyond(codes, n); j >= 0) {
      return failf(ErrorKind::Method, "{}() term {} has {} at position {}, beyond the state's qubits (n_qubits={})",
                   op, t, codes[static_cast<std::size_t>(j)] == PauliTerm::kX ? "X" : "Y", j, n);
    }
  }
  return {};
}

std::expected<void, Error> check_keep_qubits(std::span<const std::uint64_t> keep, std::uint64_t n) {
  // seen[q] is read only after the range check just above, so every index stays inside its n
  // entries.
  std::vector<bool> seen(n, false);
  for (const std::uint64_t q : keep) {
    if (q >= n) return failf(ErrorKind::Method, "partial_trace() qubit {} out of range (n_qubits={})", q, n);
    if (seen[q]) return failf(ErrorKind::Method, "partial_trace() repeated qubit {}", q);
    seen[q] = true;
  }
  return {};
}

std::expected<void, Error> guard_dense_buffer(std::uint64_t n, std::uint64_t entry_bytes, bool squared,
                                              const char* what) {
  // Clamping keeps a huge n huge, instead of letting the cast wrap it to a small bit count.
  const auto bits = static_cast<unsigned>(std::min<std::uint64_t>(n, 0xffffffffu));
  return check_dense_state(bits, entry_bytes, squared, what);
}

std::unexpected<Error> backend_refusal(std::string_view op, std::string_view method) {
  return failf(ErrorKind::Method, "{}() not supported for {} method", op, method);
}

}  // namespace kq
