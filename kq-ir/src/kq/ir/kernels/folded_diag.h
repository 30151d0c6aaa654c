#pragma once
// One two-qubit diagonal stage folded into a fused block. It crosses the seam between the
// planner (which folds Diag2 steps into Fused steps) and the fused-block kernels.
#include <array>
#include <complex>
#include <cstdint>

namespace kq {

/// A diagonal stage acting on two local bits of a fused block: local amplitude l is
/// multiplied by phases[2 * bit(l, pos_a) + bit(l, pos_b)].
/// `pos_a` / `pos_b` are block-local bit positions (indices into the block's qubit list)
/// of the folded gate's first and second qubit; the first qubit is the high bit of the
/// phase index.
struct FoldedDiag {
  std::array<std::complex<double>, 4> phases{};
  std::uint8_t pos_a = 0;
  std::uint8_t pos_b = 0;

  friend bool operator==(const FoldedDiag&, const FoldedDiag&) = default;
};

}  // namespace kq
