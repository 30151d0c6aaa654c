/*
 * Runs the layout search. Each trial routes the forward gate list from its starting layout, then
 * routes the reversed list from the forward final layout, only to charge the shared SWAP budget.
 * The forward pass with the fewest SWAPs is kept as a step record and written into a circuit once
 * at the end. When no trial succeeds, one unbounded pass from the identity emits the circuit
 * directly. Router::route checks the qubit count and supplies the seed and budget from the
 * environment.
 */
#include "kq/router/router.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/rng.h"
#include "kq/router/routed_circuit.h"
#include "kq/router/router_gate_list.h"
#include "kq/router/router_settings.h"

namespace kq::router {
namespace {

// used is clamped at UINT64_MAX instead of wrapping, so left() then reports 0 rather than a huge
// remainder.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Trial t > 0: the identity with its first k entries shuffled (Fisher-Yates from the top).
Layout shuffled_layout(ChaCha12Rng& rng, std::uint64_t device, std::uint64_t k) {
  std::vector<std::uint64_t> perm(device);
  std::iota(perm.begin(), perm.end(), std::uint64_t{0});
  // Only positions 0..k-1 are shuffled and the rest stay on themselves. Stopping at m == 2 leaves
  // k of 0 or 1 as the identity and keeps the unsigned m from passing below zero.
  for (std::uint64_t m = k; m >= 2; --m) std::swap(perm[m - 1], perm[rng.below(m)]);
  return Layout::from_permutation(std::move(perm));
}

}  // namespace

std::expected<RoutingResult, RouterError> Router::route(const CouplingMap& coupling, const QuantumDAG& dag) {
  // Checked before any settings are read or a generator is made.
  if (dag.n_qubits() > coupling.n_qubits()) {
    return std::unexpected(RouterError::too_many_qubits(dag.n_qubits(), coupling.n_qubits()));
  }
  const SabreConfig config{.coupling = coupling, .seed = router_seed_from_env()};
  return sabre_route_trials(config, dag, router_max_swaps_from_env(dag.gate_count()));
}

std::expected<RoutingResult, RouterError> sabre_route_trials(const SabreConfig& config, const QuantumDAG& dag,
                                                             std::uint64_t max_swaps) {
  const std::uint64_t device = config.coupling.n_qubits();
  const std::uint64_t n = dag.n_qubits();
  const std::uint64_t n_cbits = dag.n_cbits();
  // Both gate lists are built once and shared by every trial.
  const RouterGateList forward = build_router_gate_list(dag);
  const RouterGateList reversed = reverse_gate_list(forward);
  // Without a seed the generator takes OS entropy, so the shuffled layouts differ from call to
  // call.
  ChaCha12Rng rng = config.seed ? ChaCha12Rng(*config.seed) : ChaCha12Rng::from_os_entropy();
  // k is capped at the device size because sabre_route_trials can be called without route's qubit
  // check.
  const std::uint64_t k = std::min(device, n);
  const std::uint64_t total = max_swaps;
  std::uint64_t used = 0;
  // The winning forward pass so far, by its record: only the winner's circuit is written.
  struct Best {
    std::vector<RouteStep> steps;
    Layout initial;
    Layout final;
    std::uint64_t swaps;
  };
  std::optional<Best> best;

  const auto left = [&] { return used >= total ? 0 : total - used; };
  for (std::uint64_t t = 0; t < config.trials; ++t) {
    if (interrupt_pending()) return std::unexpected(RouterError::interrupted());
    // Trial 0 draws no random numbers; each later trial draws its shuffle from the one generator,
    // so a seed fixes the whole sequence of layouts.
    Layout initial = t == 0 ? Layout::identity(device) : shuffled_layout(rng, device, k);
    // Capping at the best count is enough, since only a strictly smaller count replaces the best;
    // a tie can finish but never wins, so the earliest trial keeps it.
    std::uint64_t budget = best ? std::min(left(), best->swaps) : left();
    // At least 1, so a trial still runs once the budget is spent. With a total of 0, every forward
    // and reversed pass gets budget 1.
    budget = std::max<std::uint64_t>(budget, 1);
    auto fwd = sabre_pass(config, forward, initial, n, n_cbits, budget, PassMode::Trace);
    // An interrupt ends the whole search; any other failure charges the full budget and moves on
    // to the next trial.
    if (!fwd && fwd.error().kind == RouterError::Kind::Interrupted) return std::unexpected(std::move(fwd.error()));
    if (!fwd) {
      used = saturating_add(used, budget);
      continue;
    }
    const std::uint64_t s1 = fwd->swaps;
    used = saturating_add(used, s1);
    // The reversed pass may spend at most what the forward pass did, and its result never affects
    // which trial wins.
    const std::uint64_t back_budget = std::max<std::uint64_t>(1, std::min(left(), s1));
    const auto back = sabre_pass(config, reversed, fwd->final_layout, n, n_cbits, back_budget, PassMode::CountOnly);
    if (!back && back.error().kind == RouterError::Kind::Interrupted) return std::unexpected(back.error());
    used = saturating_add(used, back ? back->swaps : back_budget);
    if (!best || s1 < best->swaps) best.emplace(Best{std::move(fwd->steps), std::move(initial), std::move(fwd->final_layout), s1});
  }
  if (best) {
    // Only the winner is written, replayed from its initial layout over the forward gate list.
    QuantumDAG routed = build_routed_circuit(forward, best->steps, best->initial, n, n_cbits, device);
    return RoutingResult{std::move(routed), std::move(best->initial), std::move(best->final), best->swaps};
  }

  Layout identity = Layout::identity(device);
  // Budget UINT64_MAX lets this pass run unbounded; its error, if any, is returned as the search's
  // error.
  auto last = sabre_pass(config, forward, identity, n, n_cbits, UINT64_MAX, PassMode::Emit);
  if (!last) return std::unexpected(std::move(last.error()));
  return RoutingResult{std::move(*last->dag), std::move(identity), std::move(last->final_layout), last->swaps};
}

}  // namespace kq::router
