#pragma once
// Bodies of QuantumDAG.to_json and QuantumDAG.from_json: the circuit file format, with
// reader, writer and rebuild refusals raised as ValueError.
#include <string>
#include <string_view>

#include "bind/error.h"
#include "bind/extract.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::bind {

/// A str argument read in place: its UTF-8 bytes, valid while the call holds the object
/// (a circuit file can be hundreds of megabytes; copying it cost as much as reading it).
struct TextView {
  std::string_view text;
};

/// Converts as std::string does, without the copy.
template <>
struct Extract<TextView> {
  static Result<TextView> from(PyObject* o, const Ctx&);
};

/// The pretty-printed JSON text of the circuit.
Result<std::string> dag_to_json(const kq::QuantumDAG& dag);

/// A new circuit read from `json`. The circuit model's own stops (a qubit out of range or
/// named twice) end the call as internal failures.
Result<kq::QuantumDAG> dag_from_json(TextView json);

}  // namespace kq::bind
