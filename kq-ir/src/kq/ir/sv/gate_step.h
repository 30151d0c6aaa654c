#pragma once
// Applying one circuit operation, given as its qubits, its kind and its dense matrix, to a
// state of `len` double-precision amplitudes. Cheap cases (diagonals, bit flips, CNOT,
// Toffoli, controlled SWAP) move or scale amplitudes; everything else is a dense product.
#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kq/ir/base/failure.h"
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/kernels/complex_forms.h"
#include "kq/ir/kernels/dense_gate.h"
#include "kq/ir/kernels/index_pieces.h"
#include "kq/ir/kernels/kernel_select.h"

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

/// Diagonal two-qubit gate: amplitude i times d[2 * bit(q0) + bit(q1)].
void apply_two_qubit_diagonal(std::complex<double>* amps, std::uint64_t len, std::uint64_t q0, std::uint64_t q1,
                              const std::array<std::complex<double>, 4>& d, bool parallel);

/// CNOT with control `c` and target `t` on any amplitude type: the amplitudes with bit c
/// set and bit t clear form runs of 2^lo (lo = min(c, t)), each exchanged with the run 2^t
/// higher. Runs are cut into pieces of at most 4096 so that a parallel run has enough tasks;
/// task a covers piece (a mod B) mod P of run g = (a mod B) / P of outer block d = a / B.
/// Pieces of two or more go through `vector_swap(amps, a, b, count)` when SIMD is enabled.
template <typename Amp, typename VectorSwap>
void cnot_exchange(Amp* amps, std::uint64_t len, std::uint64_t c, std::uint64_t t, bool parallel,
                   VectorSwap&& vector_swap) {
  const auto mask = [](std::uint64_t q) { return std::uint64_t{1} << q; };
  const std::uint64_t lo = std::min(c, t), hi = std::max(c, t);
  const std::uint64_t run = mask(lo);
  const std::uint64_t r = std::min<std::uint64_t>(run, 4096);
  const std::uint64_t p = run / r;
  const std::uint64_t g_count = mask(hi) / mask(lo + 1);
  const std::uint64_t b = p * g_count;
  const std::uint64_t tasks = (len >> (hi + 1)) * b;
  const bool vector = r > 1 && simd_enabled();
  for_each_piece(
      tasks,
      [&](std::uint64_t first, std::uint64_t last) {
        // (d, g, piece) of task `first`, then stepped along without dividing again.
        std::uint64_t d = first / b, g = (first % b) / p, piece = (first % b) % p;
        for (std::uint64_t a = first; a < last; ++a) {
          const std::uint64_t s = d * mask(hi + 1) + mask(c) + g * mask(lo + 1) + piece * r;
          if (vector) {
            vector_swap(amps, s, s + mask(t), r);
          } else {
            for (std::uint64_t j = 0; j < r; ++j) std::swap(amps[s + j], amps[s + j + mask(t)]);
          }
          if (++piece == p) {
            piece = 0;
            if (++g == g_count) {
              g = 0;
              ++d;
            }
          }
        }
      },
      parallel);
}

}  // namespace kq::sv
