#include "kq/ir/f32/gate_step32.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/f32/diag_kernels32.h"
#include "kq/ir/f32/pair_dispatch32.h"
#include "kq/ir/f32/swap_blocks32.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/kernels/index_pieces.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/sv/execution_plan.h"
#include "kq/ir/sv/gate_step.h"
#include "kq/ir/sv/run_geometry.h"

namespace kq::f32lane {
namespace {

using cd = std::complex<double>;

// The classification runs on the double-precision matrix, as in the double engine.
bool small(cd z) { return std::hypot(z.real(), z.imag()) < 1e-14; }
bool small_minus_one(cd z) { return std::hypot(z.real() - 1.0, z.imag()) < 1e-14; }

std::uint64_t mask(std::uint64_t q) { return std::uint64_t{1} << q; }

// Inserts a zero bit at position p: the bits from p upwards move up by one.
std::uint64_t insert_zero(std::uint64_t x, std::uint64_t p) {
  const std::uint64_t low = x & (mask(p) - 1);
  return low | ((x - low) << 1);
}

void require_side(const Matrix& m, Eigen::Index side) {
  KQ_CHECK(m.rows() >= side && m.cols() >= side, "gate matrix of {}x{} is smaller than {}x{}", m.rows(),
           m.cols(), side, side);
}

// Runs body(start, length) on the whole state (serial) or on each chunk with its base.
template <typename Body>
void for_each_chunk(std::uint64_t len, bool parallel, std::uint64_t chunk, Body&& body) {
  if (!parallel) {
    body(std::uint64_t{0}, len);
    return;
  }
  sv::for_each_span(len, chunk, true, body);
}

void apply_one_qubit(c32* amps, std::uint64_t len, std::uint64_t q, const Matrix& m, bool parallel,
                     std::uint64_t chunk) {
  require_side(m, 2);
  KQ_CHECK(q < 63 && mask(q) < len, "gate on qubit {} of a state of {} amplitudes", q, len);
  const cd m00 = m(0, 0), m01 = m(0, 1), m10 = m(1, 0), m11 = m(1, 1);
  if (small(m01) && small(m10)) {
    const c32 d0 = narrow(m00), d1 = narrow(m11);
    for_each_chunk(len, parallel, chunk, [&](std::uint64_t start, std::uint64_t length) {
      apply_diag_1q(amps + start, length, start, q, d0, d1);
    });
    return;
  }
  if (small(m00) && small(m11) && small_minus_one(m01) && small_minus_one(m10)) {
    const std::uint64_t d = mask(q + 1), e = mask(q);
    if (parallel) {
      par_swap_blocks(d, e, amps, len / d, true);
    } else if (q == 0) {
      for (std::uint64_t i = 0; i + 1 < len; i += 2) std::swap(amps[i], amps[i + 1]);
    } else {
      const bool vector = simd_enabled();
      for (std::uint64_t c = 0; c < len / d; ++c) {
        if (vector) {
          swap_blocks(amps, c * d, c * d + e, e);
        } else {
          std::swap_ranges(amps + c * d, amps + c * d + e, amps + c * d + e);
        }
      }
    }
    return;
  }
  const c32 mm[4] = {narrow(m00), narrow(m01), narrow(m10), narrow(m11)};
  if (!parallel) {
    apply_pair_dispatch(amps, len, mask(q), mm);
    return;
  }
  const std::uint64_t block = mask(q + 1);
  const std::uint64_t piece = block <= chunk ? chunk : block;
  sv::for_each_span(len, piece, true, [&](std::uint64_t start, std::uint64_t length) {
    apply_pair_dispatch(amps + start, length, mask(q), mm);
  });
}

bool is_diagonal_4x4(const Matrix& m) {
  for (Eigen::Index r = 0; r < 4; ++r) {
    for (Eigen::Index c = 0; c < 4; ++c) {
      if (r != c && !small(m(r, c))) return false;
    }
  }
  return true;
}

void apply_two_qubit(c32* amps, std::uint64_t len, std::uint64_t a, std::uint64_t b, OpKind kind, const Matrix& m,
                     bool parallel, std::uint64_t chunk) {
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
  if (m.rows() == 4) {
    require_side(m, 4);
    if (is_diagonal_4x4(m)) {
      const std::array<c32, 4> phases{narrow(m(0, 0)), narrow(m(1, 1)), narrow(m(2, 2)), narrow(m(3, 3))};
      for_each_chunk(len, parallel, chunk, [&](std::uint64_t start, std::uint64_t length) {
        apply_diag_2q(amps + start, length, start, a, b, phases);
      });
      return;
    }
  }
  require_side(m, 4);
  std::array<c32, 16> n;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) n[4 * r + c] = narrow(m(r, c));
  }
  const TwoQubitMasks masks{mask(std::min(a, b)), mask(std::max(a, b)), mask(b), mask(a)};
  for_each_piece(
      len / 4,
      [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t g = first; g < last; ++g) apply_two_qubit_dense_at(masks, amps, n, g);
      },
      parallel);
}

// Dense gate on k >= 3 qubits: every group of 2^k amplitudes sharing the other bits is read
// whole, then member j := sum over c ascending, from 0, of M(j, c) * a_c in plain single
// precision. Three-qubit gates always run serially; wider ones spread their groups.
void apply_dense_gate(c32* amps, std::uint64_t len, std::span<const std::uint64_t> qubits, const Matrix& matrix,
                      bool parallel) {
  const std::uint64_t k = qubits.size();
  const std::uint64_t dim = mask(k);
  require_side(matrix, static_cast<Eigen::Index>(dim));
  std::uint64_t all = 0;
  for (std::uint64_t q : qubits) {
    KQ_CHECK(q < 63 && (all & mask(q)) == 0, "dense gate on qubit {} twice or out of range", q);
    all |= mask(q);
  }
  if (len < dim) return;
  KQ_CHECK(all < len, "dense gate on qubits outside a state of {} amplitudes", len);
  std::vector<std::uint64_t> sorted(qubits.begin(), qubits.end());
  std::ranges::sort(sorted);
  // offset[l]: local index l has the first listed qubit as its most significant bit.
  std::vector<std::uint64_t> offset(dim, 0);
  for (std::uint64_t l = 0; l < dim; ++l) {
    for (std::uint64_t i = 0; i < k; ++i) {
      if ((l >> (k - 1 - i)) & 1) offset[l] |= mask(qubits[i]);
    }
  }
  std::vector<c32> rows(dim * dim);
  for (std::uint64_t j = 0; j < dim; ++j) {
    for (std::uint64_t c = 0; c < dim; ++c) {
      rows[j * dim + c] = narrow(matrix(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(c)));
    }
  }
  for_each_piece(
      len >> k,
      [&](std::uint64_t first, std::uint64_t last) {
        std::vector<c32> a(dim);
        for (std::uint64_t g = first; g < last; ++g) {
          std::uint64_t base = g;
          for (std::uint64_t s : sorted) base = insert_zero(base, s);
          for (std::uint64_t l = 0; l < dim; ++l) a[l] = amps[base + offset[l]];
          for (std::uint64_t j = 0; j < dim; ++j) {
            const c32* row = rows.data() + j * dim;
            c32 acc(0.0F, 0.0F);
            for (std::uint64_t c = 0; c < dim; ++c) acc += mul_plain(row[c], a[c]);
            amps[base + offset[j]] = acc;
          }
        }
      },
      parallel);
}

}  // namespace

void apply_two_qubit_dense_at(const TwoQubitMasks& masks, c32* amps, const std::array<c32, 16>& n,
                              std::uint64_t g) {
  const auto lo = static_cast<std::uint64_t>(std::countr_zero(masks.low));
  const auto hi = static_cast<std::uint64_t>(std::countr_zero(masks.high));
  const std::uint64_t base = insert_zero(insert_zero(g, lo), hi);
  const std::uint64_t x[4] = {base, base | masks.second, base | masks.first, base | masks.first | masks.second};
  const c32 a[4] = {amps[x[0]], amps[x[1]], amps[x[2]], amps[x[3]]};
  for (int r = 0; r < 4; ++r) {
    const c32* row = n.data() + 4 * r;
    amps[x[r]] = ((mul_plain(row[0], a[0]) + mul_plain(row[1], a[1])) + mul_plain(row[2], a[2])) +
                 mul_plain(row[3], a[3]);
  }
}

void apply_op_statevector(c32* state, std::uint64_t len, const sv::PlanGate& entry, bool parallel,
                          std::uint64_t chunk, std::uint64_t /*chunk_count*/) {
  KQ_CHECK(entry.node != nullptr, "gate-table entry without a node");
  const DagNode& node = *entry.node;
  const std::span<const std::uint64_t> qubits(node.qubits.data(), node.qubits.size());
  const OpKind kind = node.op.kind();
  switch (qubits.size()) {
    case 0:
      return;
    case 1:
      apply_one_qubit(state, len, qubits[0], entry.matrix, parallel, chunk);
      return;
    case 2:
      apply_two_qubit(state, len, qubits[0], qubits[1], kind, entry.matrix, parallel, chunk);
      return;
    case 3:
      if (kind == OpKind::CCX) {
        par_toffoli(mask(qubits[0]), mask(qubits[1]), mask(qubits[2]), state, len, parallel);
      } else if (kind == OpKind::CSWAP) {
        par_cswap(mask(qubits[0]), mask(qubits[1]), mask(qubits[2]), state, len, parallel);
      } else {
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
