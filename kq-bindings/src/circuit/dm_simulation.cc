/*
 * Runs the density-matrix engine on a circuit, either noiseless or with a noise model built from
 * the Python noise arguments, and hands the resulting rho to NumPy. The two state-returning runs
 * wrap a rho in a Python State on the "cpu" density-matrix back end and pack it with an array into
 * a 2-tuple. One pairs it with a separate public copy. The other pairs it with a read-only 2-D
 * view whose base is the State, so the State's buffer outlives the view.
 */
#include "circuit/dm_simulation.h"

#include <type_traits>
#include <utility>

#include "bind/numpy.h"
#include "bind/ref.h"
#include "kq/ir/backends/density_matrix_backend.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/density_run.h"
#include "kq/ir/dm/noisy_public.h"
#include "kq/ir/dm/noisy_run.h"
#include "state/state.h"

namespace kq::bind {
namespace {

// A Python State over the density-matrix back end holding `state`, device "cpu".
Ref new_dm_state(kq::DensityMatrixState&& state) {
  kq::StateHandle handle{kq::from_density_matrix(std::move(state), "cpu"), std::nullopt};
  return Ref(to_python(std::move(handle)));
}

// PyTuple_Pack takes its own references to both items, so the tuple keeps them after the Refs
// passed in are released.
Owned pair(Ref first, Ref second) { return Owned{made(PyTuple_Pack(2, first.get(), second.get()))}; }

// Converts the noise arguments, then runs `run(noise)` (a core call), raising the failures
// of either.
template <typename Run>
auto with_noise(const NoiseOpsArg& noise_ops, const Noise2qOpsArg& noise_2q_ops,
                const std::optional<std::string>& placement, const Noise2qTargetsArg& noise_2q_targets, Run&& run)
    -> Result<typename decltype(run(std::declval<const kq::dm::NoiseModel&>()))::value_type> {
  // The noise model is built before the run, so a bad noise argument raises without simulating;
  // the run's result goes through from_core, so a core failure is raised the same way.
  auto noise = noise_model_from_python(noise_ops, noise_2q_ops, placement, noise_2q_targets);
  if (!noise) return std::unexpected(std::move(noise.error()));
  return from_core(run(*noise));
}

}  // namespace

Result<Owned> simulate_dm(const kq::QuantumDAG& dag) {
  auto rho = from_core(kq::dm::simulate_density_matrix(dag));
  if (!rho) return std::unexpected(std::move(rho.error()));
  return Owned{hand_off(std::move(*rho))};
}

Result<Owned> simulate_dm_noisy(const kq::QuantumDAG& dag, NoiseOpsArg noise_ops, Noise2qOpsArg noise_2q_ops,
                                std::optional<std::string> placement, Noise2qTargetsArg noise_2q_targets) {
  auto rho = with_noise(noise_ops, noise_2q_ops, placement, noise_2q_targets,
                        [&](const kq::dm::NoiseModel& noise) { return kq::dm::simulate_dm_noisy_core(dag, noise); });
  if (!rho) return std::unexpected(std::move(rho.error()));
  return Owned{hand_off(std::move(*rho))};
}

Result<Owned> simulate_dm_noisy_state(const kq::QuantumDAG& dag, NoiseOpsArg noise_ops, Noise2qOpsArg noise_2q_ops,
                                      std::optional<std::string> placement, Noise2qTargetsArg noise_2q_targets) {
  auto run = with_noise(noise_ops, noise_2q_ops, placement, noise_2q_targets,
                        [&](const kq::dm::NoiseModel& noise) { return kq::dm::noisy_dm_state(dag, noise); });
  if (!run) return std::unexpected(std::move(run.error()));
  // The public copy is handed to NumPy before the engine state moves into the State, so the two
  // tuple items own separate buffers.
  Ref array(hand_off(std::move(run->public_copy)));
  Ref state = new_dm_state(std::move(run->state));
  // The tuple order is (State, array), matching the view variant below.
  return pair(std::move(state), std::move(array));
}

Result<Owned> simulate_dm_noisy_state_view(const kq::QuantumDAG& dag, NoiseOpsArg noise_ops,
                                           Noise2qOpsArg noise_2q_ops, std::optional<std::string> placement,
                                           Noise2qTargetsArg noise_2q_targets) {
  auto rho = with_noise(noise_ops, noise_2q_ops, placement, noise_2q_targets,
                        [&](const kq::dm::NoiseModel& noise) { return kq::dm::noisy_dm_state_view(dag, noise); });
  if (!rho) return std::unexpected(std::move(rho.error()));
  // The buffer moves with the state into the back end; its address does not change.
  void* data = rho->data.data();
  const std::size_t dim = rho->dim();
  Ref state = new_dm_state(std::move(*rho));
  // The view is dim by dim over the buffer now owned by the State; passing the State as base keeps
  // that buffer alive as long as the view exists.
  Ref view(read_only_view_2d(data, dim, dim, state.get()));
  return pair(std::move(state), std::move(view));
}

}  // namespace kq::bind
