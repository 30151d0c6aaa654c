/*
 * Runs the statevector engines on a circuit. Each final buffer goes to NumPy by moving the state
 * onto the heap and letting the array own it. simulate_dag_and_sample instead samples the state in
 * place and returns a shot dict. Core failures become Python errors through core_error.
 */
#include "circuit/dag_simulation.h"

#include <span>
#include <utility>
#include <variant>

#include "bind/numpy.h"
#include "bind/shot_dict.h"
#include "circuit/single_precision_simulation.h"
#include "kq/ir/backends/chosen_precision.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/state/shot_sampler.h"
#include "kq/ir/sv/msb_order.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::bind {
namespace {

using kq::sv::StateVector;

// Moves the buffer into a BufferOwner behind a 1-D complex128 array; nothing is copied.
Owned hand_off_state(StateVector&& state) {
  // The state is boxed on the heap so that the array's owner keeps the buffer alive; the deleter
  // frees the box, and the buffer with it, when NumPy drops the array.
  auto* box = new StateVector(std::move(state));
  return Owned{hand_off_buffer(box->data(), box->size(), Elem::Complex128, box,
                               [](void* p) { delete static_cast<StateVector*>(p); })};
}

Result<Owned> hand_off_result(std::expected<StateVector, kq::Error>&& r) {
  if (!r) return core_error(std::move(r.error()));
  return hand_off_state(std::move(*r));
}

}  // namespace

Result<Owned> simulate_dag(const kq::QuantumDAG& dag) {
  auto r = kq::simulate_in_chosen_precision(dag);
  if (!r) return core_error(std::move(r.error()));
  // The chosen-precision run yields a variant: a single-precision state goes out as complex64
  // through its own hand-off, and otherwise the variant holds a double-precision state.
  if (auto* narrow = std::get_if<kq::sv::StateVector32>(&*r)) return hand_off_state32(std::move(*narrow));
  return hand_off_state(std::move(std::get<StateVector>(*r)));
}

Result<Owned> simulate_dag_msb(const kq::QuantumDAG& dag) {
  return hand_off_result(kq::sv::simulate_statevector_msb(dag));
}

Result<Owned> simulate_dag_on(const kq::QuantumDAG& dag, std::string device) {
  return hand_off_result(kq::sv::simulate_on_device(dag, device));
}

// The outcomes come as ascending indices, as State.sample's do: no string histogram between.
Result<Owned> simulate_dag_and_sample(const kq::QuantumDAG& dag, std::uint64_t shots, std::uint64_t seed) {
  auto r = kq::sv::simulate_statevector(dag);
  if (!r) return core_error(std::move(r.error()));
  // The span only reads the amplitudes owned by r, which are freed when this function returns; the
  // qubit count is narrowed to unsigned for the sampler.
  auto counts = kq::count_shot_outcomes(std::span<const std::complex<double>>(r->data(), r->size()),
                                        static_cast<unsigned>(dag.n_qubits()), shots, seed);
  if (!counts) return core_error(std::move(counts.error()));
  return shot_dict(*counts);
}

}  // namespace kq::bind
