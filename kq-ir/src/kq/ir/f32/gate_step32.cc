/*
 * Applies one gate-table entry to the single-precision state, choosing the path by the entry's
 * qubit count. The one- and two-qubit helpers classify the double-precision matrix with small and
 * small_minus_one, and only then narrow the entries they use to c32. Diagonal matrices go to the
 * diagonal kernels chunk by chunk. Exact bit flips and CNOT become block exchanges. Other
 * one-qubit matrices go to the pair dispatcher, other two-qubit matrices to the dense two-qubit
 * kernel, and wider ones to the dense gate. The one- and two-qubit helpers check the qubit indices
 * before anything is written.
 */
#include "kq/ir/f32/gate_step32.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/f32/diag_kernels32.h"
#include "kq/ir/f32/pair_dispatch32.h"
#include "kq/ir/f32/swap_blocks32.h"
#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/kernels/run_geometry.h"
#include "kq/ir/plan/execution_plan.h"
#include "kq/ir/sv/gate_step.h"

namespace kq::f32lane {
namespace {

using cd = std::complex<double>;

// The classification runs on the double-precision matrix, as in the double engine.
bool small(cd z) { return std::hypot(z.real(), z.imag()) < 1e-14; }
// True when z lies within 1e-14 of 1 in modulus; together with small it recognises an exact X
// matrix.
bool small_minus_one(cd z) { return std::hypot(z.real() - 1.0, z.imag()) < 1e-14; }

// The one- and two-qubit paths check q < 63 before shifting, so the shift stays defined there.
std::uint64_t mask(std::uint64_t q) { return std::uint64_t{1} << q; }

using detail::require_side;

void apply_one_qubit(c32* amps, std::uint64_t len, std::uint64_t q, const Matrix& m, bool parallel,
                     std::uint64_t chunk) {
  require_side(m, 2);
  // The partner index must exist: for len 8, q may be 0, 1 or 2, since mask(3) = 8 is not below
  // len.
  KQ_CHECK(q < 63 && mask(q) < len, "gate on qubit {} of a state of {} amplitudes", q, len);
  const cd m00 = m(0, 0), m01 = m(0, 1), m10 = m(1, 0), m11 = m(1, 1);
  // The chunk's start is passed so the diagonal kernel can read bit q of each global index inside
  // the chunk.
  if (small(m01) && small(m10)) {
    const c32 d0 = narrow(m00), d1 = narrow(m11);
    for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
      apply_diag_1q(amps + start, length, start, q, d0, d1);
    });
    return;
  }
  // All four tests must hold. A matrix with ones off the diagonal but nonzero diagonal entries
  // falls through to the pair kernels.
  if (small(m00) && small(m11) && small_minus_one(m01) && small_minus_one(m10)) {
    // An exact bit flip: exchange the halves of every block of 2^(q+1) amplitudes.
    par_swap_blocks(mask(q + 1), mask(q), amps, len >> (q + 1), parallel);
    return;
  }
  // Row-major order m00, m01, m10, m11, as the pair kernels read the matrix.
  const c32 mm[4] = {narrow(m00), narrow(m01), narrow(m10), narrow(m11)};
  if (!parallel) {
    apply_pair_dispatch(amps, len, mask(q), mm);
    return;
  }
  // Every parallel piece must hold whole blocks of 2^(q+1) amplitudes so that no pair is split
  // across pieces. If a block is wider than chunk, the piece grows to one block; for example, q =
  // 14 with chunk 4096 gives pieces of 32768.
  const std::uint64_t block = mask(q + 1);
  const std::uint64_t piece = block <= chunk ? chunk : block;
  for_each_span(len, piece, true, [&](std::uint64_t start, std::uint64_t length) {
    apply_pair_dispatch(amps + start, length, mask(q), mm);
  });
}

// Only the twelve off-diagonal entries are tested; the diagonal entries may be anything, zero
// included.
bool is_diagonal_4x4(const Matrix& m) {
  for (Eigen::Index r = 0; r < 4; ++r) {
    for (Eigen::Index c = 0; c < 4; ++c) {
      if (r != c && !small(m(r, c))) return false;
    }
  }
  return true;
}

void apply_two_qubit(c32* amps, std::uint64_t len, std::uint64_t a, std::uint64_t b, OpKind kind, const Matrix& m,
                     bool parallel) {
  // The CNOT path never reads m; it exchanges blocks through the lane's swap_blocks.
  if (kind == OpKind::CNOT) {
    KQ_CHECK(a != b && a < 63 && b < 63 && (mask(a) | mask(b)) < len, "CNOT on ({}, {}) of a state of {} amplitudes",
             a, b, len);
    sv::cnot_exchange(amps, len, a, b, parallel, [](c32* v, std::uint64_t x, std::uint64_t y, std::uint64_t count) {
      swap_blocks(v, x, y, count);
    });
    return;
  }
  KQ_CHECK(a != b && a < 63 && b < 63 && (mask(a) | mask(b)) < len, "gate on ({}, {}) of a state of {} amplitudes",
           a, b, len);
  // The matrix side is checked only after the qubit indices, so a bad gate stops the call before
  // any write.
  require_side(m, 4);
  if (m.rows() == 4 && is_diagonal_4x4(m)) {
    // The four diagonal entries in basis order, narrowed once for all chunks.
    const std::array<c32, 4> phases{narrow(m(0, 0)), narrow(m(1, 1)), narrow(m(2, 2)), narrow(m(3, 3))};
    for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
      apply_diag_2q(amps + start, length, start, a, b, phases);
    });
    return;
  }
  std::array<c32, 16> n;
  // Row-major narrowing into 16 entries for the dense two-qubit kernel.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) n[4 * r + c] = narrow(m(r, c));
  }
  apply_two_qubit_dense(amps, len, a, b, mask(a), mask(b), n, parallel);
}

}  // namespace

void apply_op_statevector(c32* state, std::uint64_t len, const plan::PlanGate& entry, bool parallel,
                          std::uint64_t chunk, std::uint64_t /*chunk_count*/) {
  KQ_CHECK(entry.node != nullptr, "gate-table entry without a node");
  const DagNode& node = *entry.node;
  const std::span<const std::uint64_t> qubits(node.qubits.data(), node.qubits.size());
  const OpKind kind = node.op.kind();
  switch (qubits.size()) {
    // A gate on no qubits leaves the state unchanged.
    case 0:
      return;
    case 1:
      apply_one_qubit(state, len, qubits[0], entry.matrix, parallel, chunk);
      return;
    case 2:
      apply_two_qubit(state, len, qubits[0], qubits[1], kind, entry.matrix, parallel);
      return;
    case 3:
      if (kind == OpKind::CCX) {
        par_toffoli(mask(qubits[0]), mask(qubits[1]), mask(qubits[2]), state, len, parallel);
      } else if (kind == OpKind::CSWAP) {
        par_cswap(mask(qubits[0]), mask(qubits[1]), mask(qubits[2]), state, len, parallel);
      } else {
        // Dense three-qubit gates other than CCX and CSWAP always run with parallel set to false,
        // whatever the run's setting.
        apply_dense_gate(state, len, qubits, entry.matrix, false);
      }
      return;
    default:
      // Wider unitaries: as in the double engine, the same dense product over the pool.
      apply_dense_gate(state, len, qubits, entry.matrix, parallel);
      return;
  }
}

}  // namespace kq::f32lane
