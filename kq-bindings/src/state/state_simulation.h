#pragma once
// Body of QuantumDAG.simulate_to_state: simulates the circuit by one of the four methods
// and returns a State owning the result.
#include <cstdint>
#include <optional>
#include <string>

#include "bind/error.h"
#include "kq/ir/state/state_handle.h"
#include "state/state.h"

namespace kq {
class QuantumDAG;
}

namespace kq::bind {

/// method "statevector", device "cpu" and bond_dim 64 when omitted; all three are
/// converted before any is looked at. Unknown methods raise ValueError, the statevector
/// method on "gpu" RuntimeError.
Result<kq::StateHandle> simulate_dag_to_state(const kq::QuantumDAG& dag, std::optional<std::string> method,
                                              std::optional<std::string> device,
                                              std::optional<std::uint64_t> bond_dim);

}  // namespace kq::bind
