#include "circuit/single_precision_simulation.h"

#include <utility>

#include "bind/numpy.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/sv/single_precision_run.h"

namespace kq::bind {

Owned hand_off_state32(kq::sv::StateVector32&& state) {
  // The buffer moves into a BufferOwner behind a 1-D complex64 array; nothing is copied.
  auto* box = new kq::sv::StateVector32(std::move(state));
  return Owned{hand_off_buffer(box->data(), box->size(), Elem::Complex64, box,
                               [](void* p) { delete static_cast<kq::sv::StateVector32*>(p); })};
}

Result<Owned> simulate_dag_f32(const kq::QuantumDAG& dag) {
  auto r = kq::sv::simulate_statevector_f32(dag);
  if (!r) return core_error(std::move(r.error()));
  return hand_off_state32(std::move(*r));
}

}  // namespace kq::bind
