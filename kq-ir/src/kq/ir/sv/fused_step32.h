#pragma once
// The single-precision Fused step: K one-qubit matrices on K ascending qubits, with the folded
// diagonals before and after, applied to the whole single-precision state.
#include <cstdint>

#include "kq/ir/sv/state_vector.h"
#include "kq/ir/plan/plan_step.h"

namespace kq::sv {

/// Applies the step to the `len` amplitudes of `state`, serially or split over the pool
/// when `parallel`, with the same amplitudes either way. A width outside 2..10 stops the call.
void apply_fused_step32(const plan::FusedStep& f, c32* state, std::uint64_t len, bool parallel);

/// The same in chunks of at most 2^chunk_bits amplitudes (kernels/fused_chunks.h), every
/// chunk size giving the same amplitudes. `len` is a power of two.
void apply_fused_step32_chunked(const plan::FusedStep& f, c32* state, std::uint64_t len, bool parallel,
                                unsigned chunk_bits);

}  // namespace kq::sv
