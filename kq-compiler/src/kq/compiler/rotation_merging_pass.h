#pragma once
// Joins directly adjacent rotations about the same axis on one qubit.
#include "kq/compiler/pass.h"

namespace kq::compiler {

/// Walks the topological order; the first Rx, Ry or Rz whose next gate on its qubit is a
/// one-qubit rotation of the same kind, both with numeric angles, is merged with it: the
/// sum, reduced by a sign-keeping fmod of 2π and wrapped once into [-π, π] (±π kept),
/// replaces the pair as one new node between its neighbours, or the pair goes when it is
/// below 1e-12 in size. A merge that would give back the first rotation unchanged is
/// skipped. After every change the walk starts over on the changed circuit; the walk is
/// resumed from the node before the pair, where the fresh order first differs, so the
/// pass leaves exactly the graph the restarted walks leave. Conditioned rotations are
/// never merged.
class RotationMergingPass final : public Pass {
 public:
  std::string_view name() const override { return "RotationMergingPass"; }
  PassResult run(QuantumDAG& dag) const override;
};

}  // namespace kq::compiler
