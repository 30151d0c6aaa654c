/*
 * Tests the environment settings through tables, then routing. The routing tests cover the
 * qubit-count refusal, a worked routing on a line, determinism under the default seed, shuffled
 * trials beating the identity, the fallback when every trial runs out of budget, and errors coming
 * from that fallback. ScopedEnv sets or unsets one variable for the enclosing block.
 */
#include "kq/router/router.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/scoped_env.test.h"
#include "kq/router/router_settings.h"
#include "kq/router/routing_testing.test.h"

namespace kq::router {
namespace {

using kq::testing::ScopedEnv;
using test::OpView;
using test::ops_of;
using U = std::vector<std::uint64_t>;

TEST(RouterSettings, SeedTable) {
  // entropy is the empty optional, the value that makes the search draw from OS entropy.
  const std::optional<std::uint64_t> def = kDefaultRouterSeed, entropy;
  const struct {
    std::optional<std::string> text;
    std::optional<std::uint64_t> seed;
  } cases[] = {
      {std::nullopt, def},
      {"", def},
      {"  ", def},
      {"42", 42},
      {"+42", 42},
      {"\t 7\n", 7},
      {"\xc2\xa0" "9\xe3\x80\x80", 9},  // NBSP and IDEOGRAPHIC SPACE are trimmed
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", def},
      {"-1", def},
      {"0x10", def},
      {"+", def},
      {"-", def},
      {"4 2", def},
      {"none", entropy},
      {"NONE", entropy},
      {" Entropy ", entropy},
      {"\xe2\x80\x83" "eNtRoPy", entropy},
      {"nothing", def},
      {"\xff", def},  // not UTF-8: as if unset
  };
  for (const auto& c : cases) {
    // Each case sets or unsets the variable only for its own iteration.
    ScopedEnv env{{"KQ_ROUTER_SEED", c.text}};
    EXPECT_EQ(router_seed_from_env(), c.seed) << (c.text ? "'" + *c.text + "'" : "unset");
  }
}

TEST(RouterSettings, MaxSwapsTable) {
  const struct {
    std::optional<std::string> text;
    std::uint64_t gates;
    std::uint64_t budget;
  } cases[] = {
      {std::nullopt, 10, 64000},
      {std::nullopt, 10000, 80000},
      {std::nullopt, UINT64_MAX / 4, UINT64_MAX},  // 8 x gates saturates
      {"100", 10, 100},
      {"+100", 10, 100},
      {"0", 10000, 0},
      {" 100", 10, 64000},  // not trimmed
      {"100 ", 10, 64000},
      {"", 10, 64000},
      {"+", 10, 64000},
      {"-", 10, 64000},
      {"-5", 10, 64000},
      {"18446744073709551615", 10, UINT64_MAX},
      {"18446744073709551616", 10, 64000},
  };
  for (const auto& c : cases) {
    ScopedEnv env{{"KQ_ROUTER_MAX_SWAPS", c.text}};
    EXPECT_EQ(router_max_swaps_from_env(c.gates), c.budget) << (c.text ? "'" + *c.text + "'" : "unset");
  }
}

// Builds a circuit of CNOTs only, with no classical bits.
QuantumDAG cnots(std::uint64_t n, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs) {
  QuantumDAG dag(n, 0);
  for (const auto& [a, b] : pairs) dag.add_op(OpKind::CNOT, {a, b});
  return dag;
}

TEST(Router, TooManyQubitsBeforeAnythingElse) {
  // Even with an entropy seed the qubit check answers first, before any trial runs.
  ScopedEnv env{{"KQ_ROUTER_SEED", "entropy"}};
  const auto r = Router::route(*CouplingMap::linear(3), QuantumDAG(5, 0));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, RouterError::Kind::TooManyQubits);
  EXPECT_EQ(r.error().message(), "Cannot route: circuit has 5 qubits but device has only 3");
}

TEST(Router, WorkedRoutings) {
  ScopedEnv budget{{"KQ_ROUTER_MAX_SWAPS", std::nullopt}};
  // The result must be the same for a fixed seed, another seed and entropy: the three pairs form a
  // triangle, which a line of three cannot hold without a SWAP.
  for (const char* seed : {"0", "1521672193", "entropy"}) {
    ScopedEnv env{{"KQ_ROUTER_SEED", seed}};
    // Trial 0 needs one SWAP; no later trial can need fewer.
    const auto r = Router::route(*CouplingMap::linear(3), cnots(3, {{0, 1}, {1, 2}, {0, 2}}));
    ASSERT_TRUE(r.has_value()) << seed;
    // SWAP(0, 1) moves logical 0 onto physical 1, so CNOT on logical (0, 2) runs on physical (1,
    // 2), and the final logical_to_physical is {1, 0, 2}.
    EXPECT_EQ(ops_of(r->dag), (std::vector<OpView>{
                                  {"CNOT", {0, 1}}, {"CNOT", {1, 2}}, {"SWAP", {0, 1}}, {"CNOT", {1, 2}}}))
        << seed;
    EXPECT_EQ(r->swaps, 1u);
    EXPECT_EQ(r->initial_layout, Layout::identity(3));
    EXPECT_EQ(r->final_layout.logical_to_physical, (U{1, 0, 2}));
  }
  // A two-qubit circuit on a five-qubit device comes back on five qubits.
  const auto wide = Router::route(*CouplingMap::linear(5), cnots(2, {{1, 0}}));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->dag.n_qubits(), 5u);
  EXPECT_EQ(ops_of(wide->dag), (std::vector<OpView>{{"CNOT", {1, 0}}}));
  EXPECT_EQ(wide->final_layout, Layout::identity(5));
}

TEST(Router, DefaultSeedIsDeterministic) {
  ScopedEnv env{{"KQ_ROUTER_SEED", std::nullopt}};
  const auto map = *CouplingMap::grid(2, 3);
  const QuantumDAG dag = cnots(6, {{0, 5}, {2, 3}, {1, 4}, {5, 0}, {3, 1}, {4, 2}, {0, 3}});
  const auto a = Router::route(map, dag);
  const auto b = Router::route(map, dag);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(ops_of(a->dag), ops_of(b->dag));
  EXPECT_EQ(a->initial_layout, b->initial_layout);
  EXPECT_EQ(a->final_layout, b->final_layout);
  // The same search with the seed passed in directly.
  const SabreConfig config{.coupling = map, .seed = kDefaultRouterSeed};
  const auto c = sabre_route_trials(config, dag, 64000);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(ops_of(c->dag), ops_of(a->dag));
}

TEST(Router, LaterTrialsStartFromShuffledLayoutsAndWinOnlyWithFewerSwaps) {
  // Logical qubits 0 and 3 talk a lot: trial 0 (identity) pays for the distance again and
  // again, so some shuffled trial wins, placing circuit qubits on the first four positions.
  const auto map = *CouplingMap::linear(6);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (int i = 0; i < 6; ++i) pairs.insert(pairs.end(), {{0, 3}, {1, 2}, {3, 0}});
  QuantumDAG dag = cnots(4, pairs);
  for (std::uint64_t q = 0; q < 4; ++q) dag.add_op(OpKind::H, {q});
  const SabreConfig config{.coupling = map};
  const auto best = sabre_route_trials(config, dag, 64000);
  // trials = 1 keeps only the identity trial, the baseline the full search must beat.
  const auto first = sabre_route_trials(SabreConfig{.coupling = map, .trials = 1}, dag, 64000);
  ASSERT_TRUE(best.has_value() && first.has_value());
  EXPECT_EQ(first->initial_layout, Layout::identity(6));
  EXPECT_LT(best->swaps, first->swaps);
  // Positions 4 and 5 lie at or beyond k = min(6, 4) = 4, which shuffled_layout never moves.
  for (std::uint64_t l = 4; l < 6; ++l) EXPECT_EQ(best->initial_layout.logical_to_physical[l], l);
}

TEST(Router, FallbackWhenEveryTrialRunsOutOfBudget) {
  // Every pair of four qubits on a line: no layout does with one SWAP, so with a budget of
  // 0 every trial fails at its minimum budget of 1 and the unbounded identity pass decides.
  ScopedEnv budget{{"KQ_ROUTER_MAX_SWAPS", "0"}};
  ScopedEnv seed{{"KQ_ROUTER_SEED", std::nullopt}};
  // All six pairs of four qubits cannot all be adjacent on a line, so no layout finishes within a
  // budget of 1, best stays empty, and the fallback decides.
  const QuantumDAG dag = cnots(4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {3, 0}, {2, 0}});
  const auto r = Router::route(*CouplingMap::linear(4), dag);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->initial_layout, Layout::identity(4));
  EXPECT_GE(r->swaps, 2u);
  const auto unbounded = sabre_pass(SabreConfig{.coupling = *CouplingMap::linear(4)}, build_router_gate_list(dag),
                                    Layout::identity(4), 4, 0, UINT64_MAX);
  ASSERT_TRUE(unbounded.has_value());
  // The fallback must match a standalone unbounded pass from the identity, operation for
  // operation.
  EXPECT_EQ(ops_of(r->dag), ops_of(*unbounded->dag));
}

TEST(Router, FailuresComeFromTheFallbackPass) {
  ScopedEnv seed{{"KQ_ROUTER_SEED", std::nullopt}};
  QuantumDAG ccx(3, 0);
  ccx.add_op(OpKind::CCX, {0, 1, 2});
  // Every trial fails on the three-qubit gate, so the error seen is the fallback pass's own; the
  // same gate routes on all_to_all(3) and on ionq_forte().
  const auto r = Router::route(*CouplingMap::linear(3), ccx);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Cannot route gate CCX on 3 qubits: decompose it into one- and two-qubit gates first");
  EXPECT_TRUE(Router::route(*CouplingMap::all_to_all(3), ccx).has_value());
  EXPECT_TRUE(Router::route(CouplingMap::ionq_forte(), ccx).has_value());

  // Three qubits that all talk, on two islands of two: every layout splits one pair.
  const auto islands =
      Router::route(*CouplingMap::from_edges(4, std::vector<Link>{{0, 1}, {2, 3}}), cnots(3, {{0, 1}, {1, 2}, {0, 2}}));
  ASSERT_FALSE(islands.has_value());
  EXPECT_EQ(islands.error().kind, RouterError::Kind::NoValidSwap);
}

}  // namespace
}  // namespace kq::router
