#pragma once
// The routed circuit written from a pass's record: the pass only notes which gate ran and
// which SWAP came next, so that the search builds a circuit for the winning pass alone.
#include <cstdint>
#include <span>

#include "kq/ir/circuit/quantum_dag.h"
#include "kq/router/layout.h"
#include "kq/router/router_gate_list.h"

namespace kq::router {

/// One step of a pass: gate `a` of the list ran (b == kGateStep), or a SWAP on physical
/// qubits (a, b).
struct RouteStep {
  static constexpr std::uint64_t kGateStep = UINT64_MAX;
  std::uint64_t a = 0;
  std::uint64_t b = kGateStep;
};

/// Replays `steps` from `layout`: a circuit of max(device, circuit) qubits and `circuit_cbits`
/// bits, each gate on the images of its logical qubits at its step. Measurements keep their
/// bits (a bitless one writes its logical qubit's bit when that exists), conditioned gates
/// their condition, and a MeasureAll becomes a Measure of the image of each logical qubit
/// l < circuit_qubits into bit l, in ascending l, each with the MeasureAll's condition.
QuantumDAG build_routed_circuit(const RouterGateList& gates, std::span<const RouteStep> steps, Layout layout,
                                std::uint64_t circuit_qubits, std::uint64_t circuit_cbits, std::uint64_t device_qubits);

}  // namespace kq::router
