#pragma once
// One step of an execution plan: a pass over the 2^n amplitudes. The planner emits plain
// data; the executors (gate, permutation and fused steps, the diagonal kernels) read it.
// Kinds are always listed in the order Gate, Diag1, Diag2, Phase, Fused, Perm.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "kq/ir/kernels/folded_diag.h"

namespace kq::plan {

struct PlanGate;

/// Step kinds, in their fixed listing order.
enum class StepKind : std::uint8_t { Gate, Diag1, Diag2, Phase, Fused, Perm };

/// The gate-table entry `gate` applied to its node's qubits in the node's order.
struct GateStep {
  std::size_t gate = 0;
};

/// Amplitude i is multiplied by phases[bit_qubit(i)].
struct Diag1Step {
  std::array<std::complex<double>, 2> phases{};
  std::uint64_t qubit = 0;
};

/// Amplitude i is multiplied by phases[2 * bit_a(i) + bit_b(i)] with (a, b) = qubits.
struct Diag2Step {
  std::array<std::complex<double>, 4> phases{};
  std::array<std::uint64_t, 2> qubits{};
};

/// Amplitude i is multiplied by exp(i * theta(i)), theta(i) = global_phase + sum of
/// linear[j] * bit_j(i) + sum over j < k of quadratic[j * n + k] * bit_j(i) * bit_k(i).
struct PhaseStep {
  std::vector<double> linear;
  std::vector<double> quadratic;  ///< n x n, row-major, symmetric, zero diagonal
  double global_phase = 0.0;
  std::uint64_t n_qubits = 0;
};

/// K one-qubit matrices on K distinct ascending qubits (2 <= K <= 10), with folded
/// diagonals applied before (`pre`) and after (`post`) them on every block of 2^K
/// amplitudes. The qubit list lives inline so that a step needs no allocation for it.
struct FusedStep {
  static constexpr std::size_t kMaxWidth = 10;
  std::array<std::uint64_t, kMaxWidth> qubit_slots{};
  std::uint8_t width = 0;
  std::vector<std::complex<double>> matrices;  ///< 4 per qubit, row-major m00 m01 m10 m11
  std::vector<FoldedDiag> pre;
  std::vector<FoldedDiag> post;

  std::span<const std::uint64_t> qubits() const { return {qubit_slots.data(), width}; }
};

/// A run of CNOTs as a GF(2)-linear map L of basis indices: amplitude x moves to L(x).
/// columns[l] = L(2^l); `tables` (ceil(n / 8) tables of 256) give L^-1 one byte at a time.
struct PermStep {
  std::vector<std::uint64_t> columns;
  std::vector<std::uint64_t> touched;  ///< qubits used by the run, ascending
  std::vector<std::uint64_t> tables;
};

/// A step of an execution plan: a fixed-size record whose lists live in their own
/// allocations. Copies are deep.
struct PlanStep {
  std::variant<GateStep, Diag1Step, Diag2Step, PhaseStep, FusedStep, PermStep> payload;

  StepKind kind() const { return static_cast<StepKind>(payload.index()); }

  /// The qubits the step touches: the gate's node qubits in node order, [qubit], [a, b],
  /// 0..n_qubits-1 for Phase, the block qubits for Fused, `touched` for Perm. A gate index
  /// beyond `gates` stops the call.
  std::vector<std::uint64_t> qubits(const std::vector<PlanGate>& gates, std::uint64_t n) const;

  /// A deep copy of the step.
  PlanStep clone() const { return *this; }
};

/// The listing word of a kind ("gate", "diag1", "diag2", "phase", "fused", "perm").
const char* step_kind_word(StepKind kind);

}  // namespace kq::plan
