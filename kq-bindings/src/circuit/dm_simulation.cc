#include "circuit/dm_simulation.h"

#include <utility>

#include "bind/numpy.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/dm/density_run.h"
#include "kq/ir/dm/noisy_run.h"

namespace kq::bind {

Result<Owned> simulate_dm(const kq::QuantumDAG& dag) {
  auto rho = from_core(kq::dm::simulate_density_matrix(dag));
  if (!rho) return std::unexpected(std::move(rho.error()));
  return Owned{hand_off(std::move(*rho))};
}

Result<Owned> simulate_dm_noisy(const kq::QuantumDAG& dag, NoiseOpsArg noise_ops, Noise2qOpsArg noise_2q_ops,
                                std::optional<std::string> placement, Noise2qTargetsArg noise_2q_targets) {
  auto noise = noise_model_from_python(noise_ops, noise_2q_ops, placement, noise_2q_targets);
  if (!noise) return std::unexpected(std::move(noise.error()));
  auto rho = from_core(kq::dm::simulate_dm_noisy_core(dag, *noise));
  if (!rho) return std::unexpected(std::move(rho.error()));
  return Owned{hand_off(std::move(*rho))};
}

}  // namespace kq::bind
