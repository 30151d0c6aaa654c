/*
 * Names a plan gate's family from the double-precision classifier's verdict on the node's qubits,
 * kind and matrix: pure scalings are "diag", mixing products are "dense", and moves or no action
 * fall through to "perm".
 */
#include "kq/ir/sv/gate_family.h"

#include <span>

#include "kq/ir/circuit/dag_node.h"
#include "kq/ir/sv/double_precision.h"
#include "kq/ir/sv/gate_step.h"

namespace kq::sv {

std::string_view gate_family(const plan::PlanGate& gate, std::uint64_t n) {
  using Kind = GateAction<DoublePrecision::Amp>::Kind;
  // A run of 64 or more qubits would overflow the shift, so the length saturates to all ones, and
  // every qubit below 63 passes the classifier's bounds checks.
  const std::uint64_t len = n < 64 ? std::uint64_t{1} << n : ~std::uint64_t{0};
  const std::span<const std::uint64_t> qubits(gate.node->qubits.data(), gate.node->qubits.size());
  switch (classify_gate<DoublePrecision>(len, qubits, gate.node->op.kind(), gate.matrix).kind) {
    case Kind::Diag1:
    case Kind::Diag2: return "diag";
    case Kind::Pair:
    case Kind::Dense2:
    case Kind::Dense: return "dense";
    case Kind::None:
    case Kind::Flip:
    case Kind::Cnot:
    case Kind::Toffoli:
    case Kind::Cswap: break;
  }
  return "perm";
}

}  // namespace kq::sv
