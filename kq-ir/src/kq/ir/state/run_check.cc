/*
 * Guards engine entry points with refusals of kind Value. check_op_kind refuses Custom operations,
 * and check_circuit_op_kinds applies that check in topological order. check_whole_state_circuit
 * walks the same order with two per-qubit flags, gated and measured. It refuses classical
 * conditions, a Reset after a gate on its qubit and a gate after a measurement of one of its
 * qubits, stopping at the first offending operation.
 */
#include "kq/ir/state/run_check.h"

#include <vector>

#include <fmt/format.h>

#include "kq/ir/circuit/message_text.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {
namespace {

// Added to every refusal of check_whole_state_circuit except the Custom one, which comes from
// check_op_kind.
constexpr const char* kUseDynamic =
    "; use simulate_dynamic for circuits with mid-circuit measurement, reset or classical conditions";

std::unexpected<Error> refuse(std::string message) {
  return std::unexpected(Error{ErrorKind::Value, std::move(message)});
}

}  // namespace

std::expected<void, Error> check_op_kind(const DagNode& node) {
  if (node.op.kind() != OpKind::Custom) return {};
  return refuse(fmt::format("Custom operation '{}' on qubits {} has no matrix and cannot be simulated",
                            capped_text(node.op.name()), capped_list(node.qubits)));
}

std::expected<void, Error> check_circuit_op_kinds(const QuantumDAG& circuit) {
  for (const DagNode* node : circuit.topological_ops()) {
    if (auto ok = check_op_kind(*node); !ok) return ok;
  }
  return {};
}

std::expected<void, Error> check_whole_state_circuit(const QuantumDAG& circuit) {
  const std::uint64_t n = circuit.n_qubits();
  std::vector<std::uint8_t> gated(n, 0), measured(n, 0);
  for (const DagNode* node : circuit.topological_ops()) {
    const OpKind kind = node->op.kind();
    // The condition is tested before the kind, so a conditioned Custom operation reports the
    // condition.
    if (node->condition) {
      return refuse(fmt::format("{} on qubits {} is conditioned on classical bit {}{}", capped_text(node->op.name()),
                                capped_list(node->qubits), node->condition->cbit, kUseDynamic));
    }
    if (auto ok = check_op_kind(*node); !ok) return ok;
    switch (kind) {
      // These kinds set no flag, so a Reset after a Barrier still passes.
      case OpKind::Barrier:
      case OpKind::Input:
      case OpKind::Output:
        break;
      case OpKind::Measure:
        // Measurement does not set `gated`, so a Reset after only a Measure is accepted. A Reset
        // clears neither flag.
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
      default:
        // Each qubit is checked before being marked, and the first measured one is named. H(0),
        // Measure(0), X(0) is refused at X as following a measurement of qubit 0.
        for (std::uint64_t q : node->qubits) {
          if (measured[q]) {
            return refuse(fmt::format("{} on qubits {} follows a measurement of qubit {}{}", node->op.name(),
                                      capped_list(node->qubits), q, kUseDynamic));
          }
          gated[q] = 1;
        }
        break;
    }
  }
  return {};
}

}  // namespace kq
