#include "kq/ir/state/run_check.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kq/ir/circuit/quantum_dag.h"

namespace kq {
namespace {

constexpr const char* kUseDynamic =
    "; use simulate_dynamic for circuits with mid-circuit measurement, reset or classical conditions";

std::unexpected<Error> refuse(std::string message) {
  return std::unexpected(Error{ErrorKind::Value, std::move(message)});
}

}  // namespace

std::expected<void, Error> check_whole_state_circuit(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  std::vector<std::uint8_t> gated(n, 0), measured(n, 0);
  for (const DagNode* node : circuit.topological_ops()) {
    const OpKind kind = node->op.kind();
    if (node->condition) {
      return refuse(fmt::format("{} on qubits {} is conditioned on classical bit {}{}", node->op.name(),
                                node->qubits, node->condition->cbit, kUseDynamic));
    }
    switch (kind) {
      case OpKind::Barrier:
      case OpKind::Input:
      case OpKind::Output:
        break;
      case OpKind::Measure:
        for (std::uint64_t q : node->qubits) measured[q] = 1;
        break;
      case OpKind::MeasureAll:
        for (std::uint64_t q = 0; q < n; ++q) measured[q] = 1;
        break;
      case OpKind::Reset:
        for (std::uint64_t q : node->qubits) {
          if (gated[q]) {
            return refuse(fmt::format("Reset on qubit {} follows a gate on that qubit{}", q, kUseDynamic));
          }
        }
        break;
      case OpKind::Custom:
        return refuse(fmt::format("Custom operation '{}' on qubits {} has no matrix and cannot be simulated", node->op.name(),
                                  node->qubits));
      default:
        for (std::uint64_t q : node->qubits) {
          if (measured[q]) {
            return refuse(fmt::format("{} on qubits {} follows a measurement of qubit {}{}", node->op.name(),
                                      node->qubits, q, kUseDynamic));
          }
          gated[q] = 1;
        }
        break;
    }
  }
  return {};
}

}  // namespace kq
