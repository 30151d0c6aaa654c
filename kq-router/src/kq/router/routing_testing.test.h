#pragma once
// Test-only helpers: a routed circuit as a plain list of (name, qubits, bits, condition)
// in topological order, for comparing with expected circuits in one line.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kq/ir/circuit/quantum_dag.h"

namespace kq::router::test {

struct OpView {
  std::string name;
  std::vector<std::uint64_t> qubits;
  std::vector<std::uint64_t> clbits = {};
  std::optional<Condition> condition = std::nullopt;
  friend bool operator==(const OpView&, const OpView&) = default;
  friend std::ostream& operator<<(std::ostream& os, const OpView& v) {
    os << fmt::format("{}{} bits {}", v.name, v.qubits, v.clbits);
    if (v.condition) os << fmt::format(" if c{}=={}", v.condition->cbit, v.condition->value);
    return os;
  }
};

inline std::vector<OpView> ops_of(const QuantumDAG& dag) {
  std::vector<OpView> out;
  for (const DagNode* n : dag.topological_ops()) out.push_back({n->op.name(), n->qubits, n->clbits, n->condition});
  return out;
}

}  // namespace kq::router::test
