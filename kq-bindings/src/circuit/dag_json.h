#pragma once
// Bodies of QuantumDAG.to_json and QuantumDAG.from_json: the circuit file format, with
// reader, writer and rebuild refusals raised as ValueError.
#include <string>

#include "bind/error.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::bind {

/// The pretty-printed JSON text of the circuit.
Result<std::string> dag_to_json(const kq::QuantumDAG& dag);

/// A new circuit read from `json`. The circuit model's own stops (a qubit out of range or
/// named twice) end the call as internal failures.
Result<kq::QuantumDAG> dag_from_json(std::string json);

}  // namespace kq::bind
