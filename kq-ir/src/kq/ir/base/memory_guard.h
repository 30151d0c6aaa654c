#pragma once
// A guard in front of dense state allocations (2^n amplitudes, 4^n density entries):
// an oversized request is refused with a message instead of ending the process. It keeps
// a tenth of the room back, so that the interpreter and the rest of the process still fit
// beside an admitted request.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "kq/ir/base/error.h"

namespace kq {

/// Requests up to this size pass without a look at the limits: reading them (some 40 us)
/// would cost more than a cheap query that asks for so little.
inline constexpr std::uint64_t kUncheckedRequestBytes = std::uint64_t{1} << 20;

/// The part of `room` bytes a single request may take: 90% of it.
std::uint64_t usable_room(std::uint64_t room);

/// Bytes a request may take: `usable_room` of what this process can still take
/// (`memory_room`: the machine's available memory, its control group's and its rlimits'
/// room); 0 when unknown.
std::uint64_t available_memory_bytes();

/// 2^n (or 4^n when `squared`) times `entry_bytes`, or nullopt when that does not fit in
/// 64 bits.
std::optional<std::uint64_t> bytes_for(unsigned n_qubits, std::uint64_t entry_bytes, bool squared);

/// Refuses an allocation of `bytes_needed` bytes for `what` (e.g. "statevector of 30
/// qubits") when it exceeds `available_memory_bytes`; lets it through when that is unknown
/// or the request is at most `kUncheckedRequestBytes`. The refusal is a Memory error.
std::expected<void, Error> check_allocation(std::uint64_t bytes_needed, std::string_view what);

/// Refuses a dense allocation of `bytes_needed` bytes for `what` (e.g. "statevector") on
/// `n_qubits` qubits when it exceeds the memory this process can still take. When that is
/// unknown the request is let through. The refusal is a Memory error.
std::expected<void, Error> check_dense_allocation(unsigned n_qubits, std::uint64_t bytes_needed, const char* what);

/// `bytes_for` followed by `check_dense_allocation`; a size that does not fit in 64 bits is
/// refused too.
std::expected<void, Error> check_dense_state(unsigned n_qubits, std::uint64_t entry_bytes, bool squared,
                                             const char* what);

}  // namespace kq
