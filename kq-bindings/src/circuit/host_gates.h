#pragma once
// Reading the gate records of a host circuit object (its `_gates` list of objects with
// `name`, `qubits` and `params`) straight from their attributes.
#include <vector>

#include "bind/error.h"
#include "bind/python.h"
#include "kq/ir/circuit/named_gate.h"

namespace kq::bind {

/// The records of `circuit._gates`, names upper-cased with str.upper itself. Lookup
/// failures are raised as they come; elements of qubits/params that do not convert read
/// as 0 and 0.0, unless the failure is an internal one coming back through Python.
Result<std::vector<kq::NamedGate>> read_host_gates(PyObject* circuit);

}  // namespace kq::bind
