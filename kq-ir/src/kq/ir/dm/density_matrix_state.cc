/*
 * Implements the flat density-matrix buffer: the |0...0><0...0| starting state, the
 * layout-dependent index that `at` and the diagonal reader go through, and the bit reversal that
 * maps engine order to public order.
 */
#include "kq/ir/dm/density_matrix_state.h"

#include "kq/ir/base/failure.h"

namespace kq {

std::uint64_t reverse_low_bits(std::uint64_t x, std::uint64_t n) noexcept {
  std::uint64_t r = 0;
  // Each step shifts the low bit of x into r, so for n = 3, x = 0b001 gives 0b100; bits of x at or
  // above n are dropped.
  for (std::uint64_t b = 0; b < n; ++b, x >>= 1) r = (r << 1) | (x & 1u);
  return r;
}

DensityMatrixState DensityMatrixState::new_state(std::uint64_t n) {
  if (n > kMaxQubits) stop("capacity overflow");
  DensityMatrixState rho;
  rho.data.assign(std::uint64_t{1} << (2 * n), cplx{});
  rho.data[0] = 1.0;
  rho.n_qubits = n;
  return rho;
}

std::uint64_t DensityMatrixState::index(std::uint64_t ket, std::uint64_t bra) const noexcept {
  if (!public_layout) return ket | (bra << n_qubits);
  return reverse_low_bits(ket, n_qubits) * dim() + reverse_low_bits(bra, n_qubits);
}

std::vector<double> collect_dm_diagonal(const DensityMatrixState& rho, std::uint64_t begin, std::uint64_t end,
                                        bool clamp) {
  std::vector<double> out;
  out.reserve(end > begin ? end - begin : 0);
  for (std::uint64_t i = begin; i < end; ++i) {
    const double v = rho.at(i, i).real();
    out.push_back(clamp ? (v > 0.0 ? v : 0.0) : v);
  }
  return out;
}

}  // namespace kq
