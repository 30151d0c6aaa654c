/*
 * Replays a pass's step record into a new circuit. SWAP steps are emitted on physical qubits and
 * applied to a local copy of the layout. Each gate step maps its logical qubits through that
 * layout as it stands at that point, so gates land on the positions reached by the earlier SWAPs.
 * Measurements get special handling so that classical bits stay tied to logical qubits.
 */
#include "kq/router/routed_circuit.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kq::router {
namespace {

// Picks the conditioned or plain measure so a measurement keeps its condition.
void measure(QuantumDAG& out, std::uint64_t physical, std::uint64_t cbit, const std::optional<Condition>& condition) {
  if (condition) {
    out.add_measure_cond(physical, cbit, *condition);
  } else {
    out.add_measure(physical, cbit);
  }
}

}  // namespace

QuantumDAG build_routed_circuit(const RouterGateList& gates, std::span<const RouteStep> steps, Layout layout,
                                std::uint64_t circuit_qubits, std::uint64_t circuit_cbits,
                                std::uint64_t device_qubits) {
  QuantumDAG out(std::max(device_qubits, circuit_qubits), circuit_cbits);
  std::vector<std::uint64_t> images;
  // The lambda captures layout by reference, so it sees each swap_physical applied earlier in the
  // loop; layout is a by-value parameter, so the caller's copy is untouched.
  const auto image = [&](std::uint64_t l) { return layout.logical_to_physical[l]; };
  for (const RouteStep& step : steps) {
    if (step.b != RouteStep::kGateStep) {
      out.add_op(OpKind::SWAP, {step.a, step.b});
      layout.swap_physical(step.a, step.b);
      continue;
    }
    // For a gate step, a is an index into the gate list.
    const DagNode& node = *gates[step.a].node;
    const OpKind kind = node.op.kind();
    if (kind == OpKind::MeasureAll) {
      for (std::uint64_t l = 0; l < circuit_qubits; ++l) measure(out, image(l), l, node.condition);
      continue;
    }
    if (kind == OpKind::Measure && node.qubits.size() == 1) {
      // A measurement without a bit writes the bit numbered like its qubit: keep that the
      // logical qubit's bit, not the physical one's.
      const std::uint64_t l = node.qubits[0];
      // A bitless measure of logical qubit l writes bit l only when such a bit exists. For
      // example, logical 2 on physical 0 writes bit 2, not bit 0. Otherwise it falls through to
      // the generic path below.
      if (!node.clbits.empty() || l < circuit_cbits) {
        measure(out, image(l), node.clbits.empty() ? l : node.clbits[0], node.condition);
        continue;
      }
    }
    // One buffer is reused across steps, so it is cleared before each gate.
    images.clear();
    for (const std::uint64_t q : node.qubits) images.push_back(image(q));
    if (node.condition) {
      out.add_gate_cond(node.op, images, node.condition->cbit, node.condition->value);
    } else {
      out.add_op(node.op, images);
    }
  }
  return out;
}

}  // namespace kq::router
