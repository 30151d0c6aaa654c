#pragma once
// One SABRE routing pass: walks a router gate list from an initial layout, executes every
// gate whose qubits are linked, and otherwise inserts the SWAP with the lowest look-ahead
// score, until the list is done or the SWAP limit is reached.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kq/ir/base/setting_table.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/router/coupling_map.h"
#include "kq/router/layout.h"
#include "kq/router/routed_circuit.h"
#include "kq/router/router_gate_list.h"
#include "kq/router/routing_result.h"

namespace kq::router {

/// The seed used when KQ_ROUTER_SEED does not say otherwise (0x5AB2E001).
inline constexpr std::uint64_t kDefaultRouterSeed = settings::setting("KQ_ROUTER_SEED").fallback;

/// Settings of one routing call.
struct SabreConfig {
  const CouplingMap& coupling;
  /// None: operating-system entropy.
  std::optional<std::uint64_t> seed = kDefaultRouterSeed;
  double extended_set_weight = 0.5;
  double decay_increment = 0.001;
  std::uint64_t decay_reset_interval = 5;
  std::uint64_t trials = 5;
  /// SWAPs inserted without an executed two-qubit gate after which the pass stops scoring
  /// and walks the nearest front pair together. None: 10 * max(D, 1), D the map's largest
  /// finite distance; UINT64_MAX turns the walk off.
  std::optional<std::uint64_t> stall_limit = std::nullopt;
};

/// What a pass writes: the routed circuit (Emit), only the record of its steps, from which
/// build_routed_circuit writes the circuit later (Trace), or nothing but the SWAP count
/// (CountOnly: the reversed pass of the search, which also runs gates of 3 or more qubits
/// without testing their links).
enum class PassMode : unsigned char { Emit, Trace, CountOnly };

struct PassResult {
  std::optional<QuantumDAG> dag;  ///< present in Emit mode
  std::vector<RouteStep> steps;   ///< present in Emit and Trace mode
  Layout final_layout;
  std::uint64_t swaps = 0;
};

/// Routes `gates` from `layout` (as long as the device) with at most
/// min(budget, 4 * max(circuit_qubits, 1) * gates.size() + 1000) SWAPs. The routed circuit
/// has max(device, circuit) qubits and `circuit_cbits` classical bits; measurements keep
/// their classical bits and conditioned operations their condition, and a MeasureAll
/// becomes one Measure of the image of each logical qubit l < circuit_qubits into bit l.
/// Fails with NoValidSwap (the logical qubits of the first front gate) at the limit or when
/// no SWAP can help, and (except in CountOnly mode) with GateNotRoutable when a gate of 3 or
/// more qubits, or a Custom of 2 or more, comes to run on qubits that are not all linked.
/// Stops (Interrupted) when the host asks.
std::expected<PassResult, RouterError> sabre_pass(const SabreConfig& config, const RouterGateList& gates,
                                                  const Layout& layout, std::uint64_t circuit_qubits,
                                                  std::uint64_t circuit_cbits, std::uint64_t budget,
                                                  PassMode mode = PassMode::Emit);

}  // namespace kq::router
