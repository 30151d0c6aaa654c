#pragma once
// The order in which the sweeping passes visit nodes: the circuit's topological order
// (Kahn's algorithm, smallest ready index first).
#include <cstdint>
#include <vector>

#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

/// Whether every wire between two operations runs from a smaller to a larger node index.
/// Then the topological order is the ascending order of the operation nodes' indices (the
/// wire ends, numbered below every operation, do not change it), and it stays so while
/// nodes are only removed and their neighbours bridged (P < A < S keeps P < S).
bool indices_follow_wires(const QuantumDAG& dag);

}  // namespace kq::compiler
