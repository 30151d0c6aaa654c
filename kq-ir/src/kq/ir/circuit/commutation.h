#pragma once
// Commutation rules for the compiler's cancellation across commuting gates. They look only
// at kinds and qubit positions, never at parameters or matrices; false means only that the
// rules do not establish commutation.
#include <cstdint>
#include <span>

#include "kq/ir/circuit/op_type.h"

namespace kq {

/// True when the rules establish that `a` on `qa` and `b` on `qb` may be exchanged.
bool operations_commute(const OpType& a, std::span<const std::uint64_t> qa, const OpType& b,
                        std::span<const std::uint64_t> qb);

}  // namespace kq
