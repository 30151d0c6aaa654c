#pragma once
// The router's entry point: maps a circuit onto a device's physical qubits, inserting SWAPs
// so that every two-qubit gate acts on linked qubits.
//
// Use from C++ (the compile pipeline, the Python class):
//
//   auto map = kq::router::CouplingMap::from_edges(n, links);      // or linear(n), grid(r, c), ...
//   if (!map) ... map.error().message ...;                         // CouplingMapError
//   auto routed = kq::router::Router::route(*map, dag);            // dag: const QuantumDAG&
//   if (!routed) ... routed.error().message() ...;                  // RouterError, RuntimeError text
//   QuantumDAG out = std::move(routed->dag);                       // on map->n_qubits() qubits
//
// The input is not changed. The result also holds the initial and final layouts and the SWAP
// count: logical qubit l starts on physical initial_layout.logical_to_physical[l] and ends on
// final_layout.logical_to_physical[l], so out's unitary is P_final (U_in (x) I) P_initial^T.
// Measurements keep their classical bits and conditioned operations their conditions.
// KQ_ROUTER_SEED and KQ_ROUTER_MAX_SWAPS are read at every call (router_settings.h); with a
// seed (the default included) the result depends only on the map and the circuit.
#include <cstdint>
#include <expected>

#include "kq/ir/circuit/quantum_dag.h"
#include "kq/router/coupling_map.h"
#include "kq/router/routing_result.h"
#include "kq/router/sabre_pass.h"

namespace kq::router {

struct Router {
  /// Routes `dag` onto `coupling`: TooManyQubits when the circuit has more qubits than the
  /// device, else the seeded five-trial search below with the settings of the environment.
  static std::expected<RoutingResult, RouterError> route(const CouplingMap& coupling, const QuantumDAG& dag);
};

/// The search: trial 0 routes from the identity layout, each later trial from a layout
/// whose first min(device, circuit) positions are shuffled by the config's generator; each
/// forward routing is followed by a reversed pass that only spends budget. All passes share
/// the budget `max_swaps`; the forward routing with the fewest SWAPs wins (the earliest on a
/// tie). When every trial fails, one pass from the identity layout without a budget decides.
/// An interrupt (the host asking to stop) ends the search at once as Interrupted.
std::expected<RoutingResult, RouterError> sabre_route_trials(const SabreConfig& config, const QuantumDAG& dag,
                                                             std::uint64_t max_swaps);

}  // namespace kq::router
