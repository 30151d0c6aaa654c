#include "kq/ir/sv/circuit_unitary.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/base/pool.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/sv/gate_step.h"
#include "kq/ir/state/run_check.h"

namespace kq::sv {
namespace {

// Smallest qubit count whose columns are spread over the pool.
constexpr std::uint64_t kUnitaryParallelMinQubits = 6;
// Amplitude updates between two looks at whether the caller wants to stop (tens of ms).
constexpr std::uint64_t kSliceWork = std::uint64_t{1} << 26;

using cd = std::complex<double>;

// Operations that act on the register, with their matrices, in topological order.
std::vector<std::pair<const DagNode*, Matrix>> unitary_factors(const QuantumDAG& circuit) {
  std::vector<std::pair<const DagNode*, Matrix>> factors;
  for (const DagNode* node : circuit.topological_ops()) {
    switch (node->op.kind()) {
      case OpKind::Input:
      case OpKind::Output:
      case OpKind::Barrier:
      case OpKind::Measure:
      case OpKind::MeasureAll:
      case OpKind::Reset:
        continue;
      default:
        if (node->qubits.empty()) continue;
        factors.emplace_back(node, node->op.matrix());
    }
  }
  return factors;
}

}  // namespace

std::expected<CircuitUnitary, Error> unitary_matrix(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  if (n > kMaxUnitaryQubits) stop("capacity overflow");
  if (auto ok = check_whole_state_circuit(circuit); !ok) return std::unexpected(std::move(ok.error()));
  const auto factors = unitary_factors(circuit);
  if (auto fits = check_dense_state(static_cast<unsigned>(n), sizeof(cd), true, "unitary"); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  const std::uint64_t dim = std::uint64_t{1} << n;
  CircuitUnitary u{std::vector<cd>(dim * dim, cd(0.0, 0.0)), dim};
  // Each column is independent: |c> through every gate. Columns are taken in slices, between
  // which the caller may be asked to stop; a slice goes to the pool in 64 groups (dim is a
  // power of two), enough to balance without tiny tasks.
  const std::uint64_t column_work = dim * std::max<std::uint64_t>(factors.size(), 1);
  const auto workers = std::bit_ceil(static_cast<std::uint64_t>(pool::worker_count()));
  const std::uint64_t slice = std::min(dim, std::max(workers, std::bit_floor(std::max<std::uint64_t>(kSliceWork / column_work, 1))));
  const std::uint64_t groups = std::min<std::uint64_t>(slice, 64);
  InterruptPoll poll;
  for (std::uint64_t base = 0; base < dim; base += slice) {
    if (poll.stop()) return fail(ErrorKind::Interrupted, "interrupted");
    pool::for_each_range(
        slice, slice / groups,
        [&](std::uint64_t first, std::uint64_t last) {
          for (std::uint64_t c = base + first; c < base + last; ++c) {
            cd* column = u.entries.data() + c * dim;
            column[c] = cd(1.0, 0.0);
            for (const auto& [node, matrix] : factors) apply_op_statevector(column, dim, *node, matrix, false);
          }
        },
        n >= kUnitaryParallelMinQubits);
  }
  return u;
}

}  // namespace kq::sv
