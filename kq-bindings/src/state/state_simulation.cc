/*
 * Fills in the defaults of QuantumDAG.simulate_to_state (statevector, cpu, bond dimension 64) and
 * passes the run to the core simulator, whose result from_core converts for Python.
 */
#include "state/state_simulation.h"

#include <utility>

#include "kq/ir/backends/simulate_to_state.h"

namespace kq::bind {

Result<kq::StateHandle> simulate_dag_to_state(const kq::QuantumDAG& dag, std::optional<std::string> method,
                                              std::optional<std::string> device,
                                              std::optional<std::uint64_t> bond_dim) {
  return from_core(kq::simulate_to_state(dag, method.value_or("statevector"), std::move(device).value_or("cpu"),
                                          bond_dim.value_or(64)));
}

}  // namespace kq::bind
