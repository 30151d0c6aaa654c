#pragma once
// Executing a Fused step: K one-qubit matrices on K ascending qubits with folded diagonals
// before and after, on every block of 2^K amplitudes. The step runs in cache-sized chunks of
// many whole blocks, which costs about one pass over the state wherever the block qubits sit.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/kernels/folded_diag.h"

namespace kq::sv {

/// Applies the step to the `len` amplitudes. `qubits` are the K block qubits, strictly
/// ascending (2 <= K <= 10, else the call stops); `matrices` holds 4K entries. Serial and
/// parallel runs give the same amplitudes as the block-by-block kernel.
void apply_fused_block(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits,
                       const std::vector<std::complex<double>>& matrices, const std::vector<FoldedDiag>& pre,
                       const std::vector<FoldedDiag>& post, bool parallel);

}  // namespace kq::sv
