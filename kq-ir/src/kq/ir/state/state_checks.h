#pragma once
// Checks every back end runs before it reads its state, with the texts the user sees.
#include <cstdint>
#include <span>
#include <string_view>

#include "kq/ir/base/pauli_term.h"
#include "kq/ir/base/error.h"

namespace kq {

/// Refuses (Method) a term with an X or Y code at a position of n or more, naming the
/// operation, the term, the position and n: such a code flips a qubit the state does not
/// have. Z and identity codes there are fine (they act on nothing).
std::expected<void, Error> check_flips_inside(std::string_view op, std::span<const PauliTerm> observable,
                                              std::uint64_t n);

/// Refuses (Method) a keep list with an index of n or more ("partial_trace() qubit {} out
/// of range (n_qubits={})") or a repeated index ("partial_trace() repeated qubit {}"),
/// whichever comes first in list order.
std::expected<void, Error> check_keep_qubits(std::span<const std::uint64_t> keep, std::uint64_t n);

/// Refuses (Memory) a buffer of 2^n (or 4^n when `squared`) entries of `entry_bytes` bytes
/// that does not fit 64 bits or the memory available, naming `what` and the size.
std::expected<void, Error> guard_dense_buffer(std::uint64_t n, std::uint64_t entry_bytes, bool squared,
                                              const char* what);

/// A refusal of `op` by the implementation of `method`: "{op}() not supported for {method}
/// method" (Method).
std::unexpected<Error> backend_refusal(std::string_view op, std::string_view method);

}  // namespace kq
