#pragma once
// Body of QuantumDAG.adjoint_grad: gradients of an observable with respect to every
// registered parameter by the adjoint method, as a dict from name to gradient.
#include <string>
#include <unordered_map>
#include <vector>

#include "bind/error.h"
#include "kq/ir/base/pauli_term.h"

namespace kq {
class QuantumDAG;
}

namespace kq::bind {

/// {name: d<H>/d name} for every name of the circuit's parameter registry. A missing
/// parameter value (and an X/Y code beyond the qubits) raises MethodError; circuits that
/// need per-shot runs raise ValueError, buffers that do not fit MemoryError.
Result<std::unordered_map<std::string, double>> dag_adjoint_grad(const kq::QuantumDAG& dag,
                                                                 std::vector<kq::PauliTerm> observable,
                                                                 std::unordered_map<std::string, double> param_values);

}  // namespace kq::bind
