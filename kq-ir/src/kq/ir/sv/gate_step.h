#pragma once
// Applying one circuit operation, given as its qubits, its kind and its dense matrix, to a
// state vector of either precision. Cheap cases (diagonals, bit flips, CNOT, Toffoli,
// controlled SWAP) move or scale amplitudes; everything else is a dense product. The gate
// is classified on its double-precision matrix whatever the state's precision; the
// precision type (see plan_executor.h) supplies the narrowing and the kernels.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/cnot_exchange.h"
#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/index_kernels.h"
#include "kq/ir/kernels/kernel_select.h"
#include "kq/ir/kernels/run_geometry.h"

namespace kq {
struct DagNode;
}

namespace kq::sv {

/// Applies `matrix` (side 2^k, first listed qubit = most significant local bit) to the
/// node's k qubits. Only the node's qubit list and operation kind are read: CNOT, CCX and
/// CSWAP nodes do not read the matrix. `parallel` is the run's flag. A matrix smaller than
/// the chosen path reads stops the call before the state changes; every qubit is below n.
void apply_op_statevector(std::complex<double>* amps, std::uint64_t len, const DagNode& node,
                          const Matrix& matrix, bool parallel);

/// The same on an explicit qubit list and kind.
void apply_gate(std::complex<double>* amps, std::uint64_t len, std::span<const std::uint64_t> qubits,
                OpKind kind, const Matrix& matrix, bool parallel);

/// What a gate does to the state, decided once from its qubits, kind and matrix, with the
/// coefficients already in the amplitude type.
template <typename Amp>
struct GateAction {
  enum class Kind : std::uint8_t { None, Diag1, Flip, Pair, Cnot, Diag2, Dense2, Toffoli, Cswap, Dense };
  Kind kind = Kind::None;
  std::uint64_t q0 = 0, q1 = 0, q2 = 0;
  std::array<Amp, 16> m{};                  ///< Diag1: d0, d1; Pair, Diag2: 4 entries; Dense2: 16 row-major
  std::span<const std::uint64_t> qubits;    ///< Dense: the node's qubits (borrowed)
  const Matrix* matrix = nullptr;           ///< Dense: the matrix (borrowed)
};

namespace detail {

inline bool small(std::complex<double> z) { return std::hypot(z.real(), z.imag()) < 1e-14; }
inline bool near_one(std::complex<double> z) { return std::hypot(z.real() - 1.0, z.imag()) < 1e-14; }

inline bool is_diagonal_4x4(const Matrix& m) {
  // Tested row by row, so the first entry that is not small ends the test.
  for (Eigen::Index r = 0; r < 4; ++r) {
    for (Eigen::Index c = 0; c < 4; ++c) {
      if (r != c && !small(m(r, c))) return false;
    }
  }
  return true;
}

inline std::uint64_t bit(std::uint64_t q) { return std::uint64_t{1} << q; }

}  // namespace detail

/// Classifies a gate for precision `P`. Failures (a matrix smaller than the chosen path
/// reads, a qubit outside the state) stop the call before anything is applied.
template <typename P>
GateAction<typename P::Amp> classify_gate(std::uint64_t len, std::span<const std::uint64_t> qubits, OpKind kind,
                                          const Matrix& m) {
  using Action = GateAction<typename P::Amp>;
  using detail::bit;
  using detail::small;
  Action a;
  switch (qubits.size()) {
    case 0:
      return a;
    case 1: {
      const std::uint64_t q = qubits[0];
      kq::detail::require_side(m, 2);
      KQ_CHECK(q < 63 && bit(q) < len, "gate on qubit {} of a state of {} amplitudes", q, len);
      a.q0 = q;
      const std::complex<double> m00 = m(0, 0), m01 = m(0, 1), m10 = m(1, 0), m11 = m(1, 1);
      if (small(m01) && small(m10)) {
        a.kind = Action::Kind::Diag1;
        a.m[0] = P::narrow(m00);
        a.m[1] = P::narrow(m11);
      } else if (small(m00) && small(m11) && detail::near_one(m01) && detail::near_one(m10)) {
        a.kind = Action::Kind::Flip;  // exact: the matrix is not used further
      } else {
        a.kind = Action::Kind::Pair;
        a.m[0] = P::narrow(m00);
        a.m[1] = P::narrow(m01);
        a.m[2] = P::narrow(m10);
        a.m[3] = P::narrow(m11);
      }
      return a;
    }
    case 2: {
      a.q0 = qubits[0];
      a.q1 = qubits[1];
      const bool fits = a.q0 != a.q1 && a.q0 < 63 && a.q1 < 63 && (bit(a.q0) | bit(a.q1)) < len;
      if (kind == OpKind::CNOT) {
        KQ_CHECK(fits, "CNOT on ({}, {}) of a state of {} amplitudes", a.q0, a.q1, len);
        a.kind = Action::Kind::Cnot;
        return a;
      }
      KQ_CHECK(fits, "gate on ({}, {}) of a state of {} amplitudes", a.q0, a.q1, len);
      kq::detail::require_side(m, 4);
      if (m.rows() == 4 && detail::is_diagonal_4x4(m)) {
        a.kind = Action::Kind::Diag2;
        for (int i = 0; i < 4; ++i) a.m[i] = P::narrow(m(i, i));
        return a;
      }
      a.kind = Action::Kind::Dense2;
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a.m[4 * r + c] = P::narrow(m(r, c));
      }
      return a;
    }
    default:
      a.q0 = qubits[0];
      a.q1 = qubits[1];
      a.q2 = qubits[2];
      if (qubits.size() == 3 && kind == OpKind::CCX) {
        a.kind = Action::Kind::Toffoli;
      } else if (qubits.size() == 3 && kind == OpKind::CSWAP) {
        a.kind = Action::Kind::Cswap;
      } else {
        // Three-qubit unitaries and wider ones: the dense product (it checks the matrix).
        a.kind = Action::Kind::Dense;
        a.qubits = qubits;
        a.matrix = &m;
      }
      return a;
  }
}

/// Applies a classified gate to the `len` amplitudes of the state, serially or split over
/// the pool when `parallel`. Dense three-qubit products always run serially.
template <typename P>
void apply_gate_action(const GateAction<typename P::Amp>& a, typename P::Amp* amps, std::uint64_t len,
                       bool parallel) {
  using Kind = typename GateAction<typename P::Amp>::Kind;
  using detail::bit;
  switch (a.kind) {
    case Kind::None:
      return;
    case Kind::Diag1:
      for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
        P::diag_1q(amps + start, length, start, a.q0, a.m[0], a.m[1]);
      });
      return;
    case Kind::Flip:
      // Exchange the halves of every block of 2^(q+1) amplitudes.
      P::par_swap_blocks(bit(a.q0 + 1), bit(a.q0), amps, len >> (a.q0 + 1), parallel);
      return;
    case Kind::Pair:
      // Chunks of whole blocks of 2^(q+1), so every pair lies in one chunk.
      for_each_chunk(
          len, parallel,
          [&](std::uint64_t start, std::uint64_t length) { P::pair(amps + start, length, bit(a.q0), a.m.data()); },
          bit(a.q0 + 1));
      return;
    case Kind::Cnot:
      cnot_exchange_groups(amps, len, a.q0, a.q1, parallel);
      return;
    case Kind::Diag2: {
      const std::array<typename P::Amp, 4> d{a.m[0], a.m[1], a.m[2], a.m[3]};
      for_each_chunk(len, parallel, [&](std::uint64_t start, std::uint64_t length) {
        P::diag_2q(amps + start, length, start, a.q0, a.q1, d);
      });
      return;
    }
    case Kind::Dense2:
      apply_two_qubit_dense(amps, len, a.q0, a.q1, bit(a.q0), bit(a.q1), a.m, parallel);
      return;
    case Kind::Toffoli:
      par_toffoli(bit(a.q0), bit(a.q1), bit(a.q2), amps, len, parallel);
      return;
    case Kind::Cswap:
      par_cswap(bit(a.q0), bit(a.q1), bit(a.q2), amps, len, parallel);
      return;
    case Kind::Dense:
      // Wide unitaries spread their groups over the pool; three-qubit ones stay serial.
      apply_dense_gate(amps, len, a.qubits, *a.matrix, a.qubits.size() == 3 ? false : parallel);
      return;
  }
}

/// True when the action runs chunk by chunk, on chunks of `chunk` amplitudes (a power of
/// two) with their bases, exactly as its whole-state form runs it: diagonals and one-qubit
/// pair updates below the chunk's bits (their parallel form already takes the run's chunks)
/// and dense three-qubit products below them (one chunk after the other when serial). Moves
/// and two-qubit products split finer on their own, which balances a loaded pool better
/// than whole chunks, so they stay out.
template <typename Amp>
bool chunk_local(const GateAction<Amp>& a, std::uint64_t chunk) {
  using Kind = typename GateAction<Amp>::Kind;
  const auto inside = [&](std::uint64_t q) { return q < 63 && detail::bit(q + 1) <= chunk; };
  switch (a.kind) {
    case Kind::None:
    case Kind::Diag1:
    case Kind::Diag2:
      return true;
    case Kind::Pair:
      return inside(a.q0);
    case Kind::Dense:
      return a.qubits.size() == 3 && std::ranges::all_of(a.qubits, inside);
    default:
      return false;
  }
}

/// Applies a chunk-local action (see `chunk_local`) to one chunk of `length` amplitudes
/// whose first has global index `base`, on the calling thread: the chunk gets the kernel
/// calls the whole-state form gives it, or the same per-group products, so its amplitudes
/// end bit for bit as there.
template <typename P>
void apply_gate_action_chunk(const GateAction<typename P::Amp>& a, typename P::Amp* chunk, std::uint64_t length,
                             std::uint64_t base) {
  using Kind = typename GateAction<typename P::Amp>::Kind;
  switch (a.kind) {
    case Kind::None:
      return;
    case Kind::Diag1:
      P::diag_1q(chunk, length, base, a.q0, a.m[0], a.m[1]);
      return;
    case Kind::Diag2:
      P::diag_2q(chunk, length, base, a.q0, a.q1, {a.m[0], a.m[1], a.m[2], a.m[3]});
      return;
    case Kind::Pair:
      P::pair(chunk, length, detail::bit(a.q0), a.m.data());
      return;
    case Kind::Dense:
      apply_dense_gate(chunk, length, a.qubits, *a.matrix, false);
      return;
    default:
      stopf("gate action {} is not chunk-local", static_cast<int>(a.kind));
  }
}

/// Classifies and applies one gate for precision `P`.
template <typename P>
void apply_gate_with(typename P::Amp* amps, std::uint64_t len, std::span<const std::uint64_t> qubits, OpKind kind,
                     const Matrix& matrix, bool parallel) {
  apply_gate_action<P>(classify_gate<P>(len, qubits, kind, matrix), amps, len, parallel);
}

}  // namespace kq::sv
