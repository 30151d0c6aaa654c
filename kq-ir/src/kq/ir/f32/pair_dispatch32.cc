#include "kq/ir/f32/pair_dispatch32.h"

#include "kq/ir/base/failure.h"
#include "kq/ir/f32/lane_switches.h"
#include "kq/ir/f32/pair_kernels32.h"
#include "kq/ir/kernels/kernel_select.h"

namespace kq::f32lane {

void apply_pair_dispatch(c32* amps, std::size_t length, std::size_t stride, const c32* m) {
  if (!simd_enabled()) {
    apply_1q_scalar(amps, length, stride, m);
  } else if (stride >= 2) {
    if (pair_v2_f32_requested()) {
      apply_1q_avx2_v2(amps, length, stride, m);
    } else {
      apply_1q_avx2(amps, length, stride, m);
    }
  } else {
    KQ_CHECK(stride == 1, "pair kernel stride {} is not a power of two", stride);
    if (pair_v2_f32_requested()) {
      apply_1q_low_avx2_v2(amps, length, m);
    } else {
      apply_1q_low_avx2(amps, length, m);
    }
  }
}

std::vector<Matrix2> narrow_matrices(std::span<const std::complex<double>> flat, std::size_t first,
                                     std::size_t end) {
  std::vector<Matrix2> out;
  if (end <= first) return out;
  out.reserve(end - first);
  for (std::size_t g = first; g < end; ++g) {
    KQ_CHECK(g < flat.size() / 4, "matrix {} beyond a list of {} entries", g, flat.size());
    out.push_back({narrow(flat[4 * g]), narrow(flat[4 * g + 1]), narrow(flat[4 * g + 2]), narrow(flat[4 * g + 3])});
  }
  return out;
}

void apply_gates_chunk(c32* chunk, std::size_t length, std::span<const std::uint64_t> qubits,
                       std::span<const Matrix2> matrices) {
  KQ_CHECK(qubits.size() == matrices.size(), "{} qubits with {} matrices", qubits.size(), matrices.size());
  for (std::size_t i = 0; i < qubits.size(); ++i) {
    KQ_CHECK(qubits[i] < 64, "gate on bit {}", qubits[i]);
    apply_pair_dispatch(chunk, length, std::size_t{1} << qubits[i], matrices[i].data());
  }
}

}  // namespace kq::f32lane
