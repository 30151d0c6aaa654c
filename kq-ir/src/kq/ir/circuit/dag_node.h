#pragma once
// The node and edge weights of a circuit graph.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kq/ir/circuit/op_type.h"

namespace kq {

/// Kind of a graph edge.
enum class WireKind : std::uint8_t { Qubit, Classical };

/// Edge weight: a qubit wire or a classical wire with its qubit or bit number.
struct Wire {
  WireKind kind = WireKind::Qubit;
  std::uint64_t index = 0;

  static Wire qubit(std::uint64_t q) { return {WireKind::Qubit, q}; }
  static Wire classical(std::uint64_t c) { return {WireKind::Classical, c}; }
  friend bool operator==(const Wire&, const Wire&) = default;
};

/// Classical condition of a node: run only when bit `cbit` holds `value`.
struct Condition {
  std::uint64_t cbit = 0;
  std::uint64_t value = 0;
  friend bool operator==(const Condition&, const Condition&) = default;
};

/// Node weight: one operation on its qubits.
struct DagNode {
  /// Qubits in the order given (the first is the most significant bit of the local index).
  std::vector<std::uint64_t> qubits;
  /// Present only on nodes added with a condition.
  std::optional<Condition> condition;
  /// The operation as it currently stands; every simulator and query reads this one.
  OpType op;
  /// The operation as added; in-place parameter updates rebind `op` from it.
  OpType template_op;
  /// The measured bit of a measurement, empty otherwise.
  std::vector<std::uint64_t> clbits;

  /// A node with `op`, a copy of it as template, the qubits, no condition, no classical bits.
  DagNode(OpType operation, std::span<const std::uint64_t> qs)
      : qubits(qs.begin(), qs.end()), op(operation), template_op(std::move(operation)) {}
};

}  // namespace kq
