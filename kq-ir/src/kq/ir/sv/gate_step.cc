#include "kq/ir/sv/gate_step.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/diag_kernels.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/kernels/index_pieces.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/pair_dispatch.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/kernels/swap_blocks.h"

namespace kq::sv {
namespace {

using cd = std::complex<double>;

bool small(cd z) { return std::hypot(z.real(), z.imag()) < 1e-14; }
bool near_one(cd z) { return std::hypot(z.real() - 1.0, z.imag()) < 1e-14; }

std::uint64_t mask(std::uint64_t q) { return std::uint64_t{1} << q; }

using detail::require_side;

void apply_one_qubit(cd* amps, std::uint64_t len, std::uint64_t q, const Matrix& m, bool parallel) {
  require_side(m, 2);
  const std::array<cd, 4> mm{m(0, 0), m(0, 1), m(1, 0), m(1, 1)};
  if (small(mm[1]) && small(mm[2])) {
    for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
      simd::apply_diag_1q(amps + start, length, start, static_cast<unsigned>(q), mm[0], mm[3]);
    });
    return;
  }
  if (small(mm[0]) && small(mm[3]) && near_one(mm[1]) && near_one(mm[2])) {
    // An exact bit flip: exchange the halves of every block of 2^(q+1) amplitudes.
    par_swap_blocks(mask(q + 1), mask(q), amps, len >> (q + 1), parallel);
    return;
  }
  if (!parallel) {
    apply_pair_dispatch(amps, len, mask(q), mm.data());
    return;
  }
  const std::uint64_t block = mask(q + 1);
  const std::uint64_t piece = (chunk_length(len) + block - 1) / block * block;
  for_each_span(len, piece, true, [&](std::uint64_t start, std::uint64_t length) {
    apply_pair_dispatch(amps + start, length, mask(q), mm.data());
  });
}

bool is_diagonal_4x4(const Matrix& m) {
  // Tested row by row, so the first entry that is not small ends the test.
  for (Eigen::Index r = 0; r < 4; ++r) {
    for (Eigen::Index c = 0; c < 4; ++c) {
      if (r != c && !small(m(r, c))) return false;
    }
  }
  return true;
}

void apply_two_qubit(cd* amps, std::uint64_t len, std::uint64_t q0, std::uint64_t q1, OpKind kind,
                     const Matrix& m, bool parallel) {
  if (kind == OpKind::CNOT) {
    cnot_exchange(amps, len, q0, q1, parallel, [](cd* v, std::uint64_t a, std::uint64_t b, std::uint64_t count) {
      simd::swap_blocks(v, a, b, count);
    });
    return;
  }
  require_side(m, 4);
  if (is_diagonal_4x4(m)) {
    apply_two_qubit_diagonal(amps, len, q0, q1, {m(0, 0), m(1, 1), m(2, 2), m(3, 3)}, parallel);
    return;
  }
  std::array<cd, 16> rows;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) rows[4 * r + c] = m(r, c);
  }
  apply_two_qubit_dense(amps, len, q0, q1, mask(q0), mask(q1), rows, parallel);
}

}  // namespace

void apply_two_qubit_diagonal(cd* amps, std::uint64_t len, std::uint64_t q0, std::uint64_t q1,
                              const std::array<cd, 4>& d, bool parallel) {
  for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
    simd::apply_diag_2q(amps + start, length, start, static_cast<unsigned>(q0), static_cast<unsigned>(q1), d);
  });
}

void apply_gate(cd* amps, std::uint64_t len, std::span<const std::uint64_t> qubits, OpKind kind,
                const Matrix& matrix, bool parallel) {
  switch (qubits.size()) {
    case 0:
      return;
    case 1:
      apply_one_qubit(amps, len, qubits[0], matrix, parallel);
      return;
    case 2:
      apply_two_qubit(amps, len, qubits[0], qubits[1], kind, matrix, parallel);
      return;
    case 3:
      if (kind == OpKind::CCX) {
        par_toffoli(mask(qubits[0]), mask(qubits[1]), mask(qubits[2]), amps, len, parallel);
      } else if (kind == OpKind::CSWAP) {
        par_cswap(mask(qubits[0]), mask(qubits[1]), mask(qubits[2]), amps, len, parallel);
      } else {
        apply_dense_gate(amps, len, qubits, matrix, false);
      }
      return;
    default:
      // Wide unitaries: the same dense product, groups spread over the pool.
      apply_dense_gate(amps, len, qubits, matrix, parallel);
      return;
  }
}

void apply_op_statevector(cd* amps, std::uint64_t len, const DagNode& node, const Matrix& matrix, bool parallel) {
  apply_gate(amps, len, std::span<const std::uint64_t>(node.qubits.data(), node.qubits.size()), node.op.kind(),
             matrix, parallel);
}

}  // namespace kq::sv
