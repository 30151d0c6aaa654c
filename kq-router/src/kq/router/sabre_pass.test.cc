/*
 * Tests sabre_pass by routing small hand-built QuantumDAGs and checking the exact emitted
 * operations, SWAP counts, final layouts and error messages. Worked cases fix the tie-breaking and
 * front order. Failure cases cover an exhausted budget, a front with no candidate SWAP,
 * disconnected islands and gates too wide to run. A randomized test routes through both sabre_pass
 * and test::reference_pass over several maps, layouts and budgets, and requires identical results,
 * including identical failures.
 */
#include "kq/router/sabre_pass.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/rng.h"
#include "kq/router/routing_testing.test.h"
#include "kq/router/sabre_reference.test.h"

namespace kq::router {
namespace {

using test::OpView;
using test::ops_of;
using U = std::vector<std::uint64_t>;
using Links = std::vector<Link>;

// Builds the gate list from the DAG and passes the DAG's own qubit and cbit counts as the circuit
// sizes. Only the coupling is set, so the seed, weights and stall_limit keep their defaults. With
// the default budget the SWAP limit is just 4 * max(n, 1) * gates + 1000.
std::expected<PassResult, RouterError> run_pass(const CouplingMap& map, const QuantumDAG& dag, const Layout& layout,
                                                std::uint64_t budget = UINT64_MAX, PassMode mode = PassMode::Emit) {
  const SabreConfig config{.coupling = map};
  return sabre_pass(config, build_router_gate_list(dag), layout, dag.n_qubits(), dag.n_cbits(), budget, mode);
}

// One expected routing: ops are the emitted operations on physical qubits in order, swaps the
// expected SWAP count, and final_logical_to_physical the layout after the last gate.
struct WorkedCase {
  std::string name;
  CouplingMap map;
  QuantumDAG dag;
  Layout layout;
  std::vector<OpView> ops;
  std::uint64_t swaps;
  U final_logical_to_physical;
};

TEST(SabrePass, WorkedRoutings) {
  // Builds a DAG with n qubits and c classical bits and lets the case's lambda add its operations,
  // so each case fits in one initializer.
  const auto make = [](std::uint64_t n, std::uint64_t c, auto build) {
    QuantumDAG dag(n, c);
    build(dag);
    return dag;
  };
  // Expected qubits are physical. For example, layout {2, 0, 1} sends logical 0 to physical 2, so
  // H on logical 0 is emitted as H on 2.
  const WorkedCase cases[] = {
      // Candidates (0, 1) and (1, 2) both score 1.0: the first in sorted order wins.
      {"linear(3) CNOT(0, 2)", *CouplingMap::linear(3), make(3, 0, [](QuantumDAG& d) { d.add_op(OpKind::CNOT, {0, 2}); }),
       Layout::identity(3), {{"SWAP", {0, 1}}, {"CNOT", {1, 2}}}, 1, {1, 0, 2}},
      // The front removes by moving its last entry into the hole, so X runs before T.
      {"one-qubit gates land on the images", *CouplingMap::linear(3),
       make(3, 0, [](QuantumDAG& d) { d.add_op(OpKind::H, {0}), d.add_op(OpKind::T, {2}), d.add_op(OpKind::X, {1}); }),
       Layout::from_permutation({2, 0, 1}), {{"H", {2}}, {"X", {0}}, {"T", {1}}}, 0, {2, 0, 1}},
      {"Barrier on the images", *CouplingMap::linear(3),
       make(3, 0, [](QuantumDAG& d) { d.add_op(OpKind::Barrier, {0, 1, 2}); }), Layout::from_permutation({2, 0, 1}),
       {{"Barrier", {2, 0, 1}}}, 0, {2, 0, 1}},
      {"CCX on a triangle runs without SWAP", *CouplingMap::all_to_all(3),
       make(3, 0, [](QuantumDAG& d) { d.add_op(OpKind::CCX, {2, 0, 1}); }), Layout::identity(3),
       {{"CCX", {2, 0, 1}}}, 0, {0, 1, 2}},
      // Measurements keep their bits, conditions stay, a bitless Measure writes its
      // logical qubit's bit, and MeasureAll measures the image of each circuit qubit.
      {"classical bits and conditions", *CouplingMap::linear(3),
       make(2, 3,
            [](QuantumDAG& d) {
              // Logical 0 sits on physical 2, so this becomes Measure {2} into bit 2.
              d.add_measure(0, 2);
              // X on logical 1, conditioned on bit 2 having value 1. Logical 1 sits on physical 0,
              // and the condition is carried over unchanged.
              d.add_gate_cond(OpKind::X, U{1}, 2, 1);
              // No classical bit is given, so the measurement writes bit 1, the bit of logical
              // qubit 1, on physical 0.
              d.add_op(OpKind::Measure, {1});
              // With circuit_qubits 2, this expands to physical 2 into bit 0 and physical 0 into
              // bit 1. Logical 2 is not measured.
              d.add_op(OpKind::MeasureAll, U{});
            }),
       Layout::from_permutation({2, 0, 1}),
       {{"Measure", {2}, {2}},
        {"X", {0}, {}, Condition{2, 1}},
        {"Measure", {0}, {1}},
        {"Measure", {2}, {0}},
        {"Measure", {0}, {1}}},
       0, {2, 0, 1}},
      {"conditioned MeasureAll", *CouplingMap::linear(2),
       make(2, 2, [](QuantumDAG& d) { d.add_gate_cond(OpKind::MeasureAll, U{}, 1, 0); }), Layout::from_permutation({1, 0}),
       {{"Measure", {1}, {0}, Condition{1, 0}}, {"Measure", {0}, {1}, Condition{1, 0}}}, 0, {1, 0}},
  };
  for (const WorkedCase& c : cases) {
    const auto r = run_pass(c.map, c.dag, c.layout);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    ASSERT_TRUE(r->dag.has_value());
    // The routed width is max(device, circuit). Every map here is at least as large as its DAG, so
    // the width is the map's size, for example 3 for the 2-qubit classical case.
    EXPECT_EQ(r->dag->n_qubits(), c.map.n_qubits()) << c.name;
    EXPECT_EQ(r->dag->n_cbits(), c.dag.n_cbits()) << c.name;
    EXPECT_EQ(ops_of(*r->dag), c.ops) << c.name;
    EXPECT_EQ(r->swaps, c.swaps) << c.name;
    EXPECT_EQ(r->final_layout.logical_to_physical, c.final_logical_to_physical) << c.name;
    // Checks the whole Layout value, not only the forward vector, against a Layout built from the
    // same permutation.
    EXPECT_EQ(r->final_layout, Layout::from_permutation(c.final_logical_to_physical)) << c.name;
  }
}

TEST(SabrePass, Failures) {
  struct Case {
    std::string name;
    CouplingMap map;
    QuantumDAG dag;
    std::uint64_t budget;
    PassMode mode;
    std::string message;
  };
  // Same helper as above, but without classical bits, since no failure case needs them.
  const auto make = [](std::uint64_t n, auto build) {
    QuantumDAG dag(n, 0);
    build(dag);
    return dag;
  };
  // The distance on linear(3) is 2, so one SWAP is needed. With budget 0 the limit is 0, and the
  // check before the first SWAP fails at once.
  const auto cnot02 = make(3, [](QuantumDAG& d) { d.add_op(OpKind::CNOT, {0, 2}); });
  const Case cases[] = {
      {"budget 0", *CouplingMap::linear(3), cnot02, 0, PassMode::Emit,
       "No valid SWAP found to make progress (stuck at gate on qubits [0, 2])"},
      {"no candidate", *CouplingMap::from_edges(4, Links{{0, 1}}),
       make(4, [](QuantumDAG& d) { d.add_op(OpKind::CNOT, {2, 3}); }), UINT64_MAX, PassMode::Emit,
       "No valid SWAP found to make progress (stuck at gate on qubits [2, 3])"},
      {"islands: the limit ends the search", *CouplingMap::from_edges(4, Links{{0, 1}, {2, 3}}),
       make(4, [](QuantumDAG& d) { d.add_op(OpKind::CNOT, {0, 3}); }), UINT64_MAX, PassMode::Emit,
       "No valid SWAP found to make progress (stuck at gate on qubits [0, 3])"},
      // An arity-2 operation with one listed qubit gives no pair to move: no fallback SWAP.
      {"arity 2 on one qubit", *CouplingMap::linear(2),
       [] {
         // Builds the node directly so the CZ lists only qubit 1. It is not one qubit, so it never
         // runs, and no pair exists to score.
         QuantumDAG d(2, 0);
         const U one{1};
         d.add_node(DagNode(OpKind::CZ, one));
         return d;
       }(),
       UINT64_MAX, PassMode::Emit, "No valid SWAP found to make progress (stuck at gate on qubits [1])"},
      {"CCX on a line", *CouplingMap::linear(3), make(3, [](QuantumDAG& d) { d.add_op(OpKind::CCX, {0, 1, 2}); }),
       UINT64_MAX, PassMode::Emit,
       "Cannot route gate CCX on 3 qubits: decompose it into one- and two-qubit gates first"},
      {"three-qubit Unitary", *CouplingMap::linear(3),
       make(3, [](QuantumDAG& d) { d.add_op(OpType::unitary(Matrix::Identity(8, 8)), {2, 1, 0}); }), UINT64_MAX,
       PassMode::Emit, "Cannot route gate UNITARY on 3 qubits: decompose it into one- and two-qubit gates first"},
      {"Custom on two unlinked qubits", *CouplingMap::linear(3),
       make(3, [](QuantumDAG& d) { d.add_op(OpType::custom("mystery", {}), {0, 2}); }), UINT64_MAX, PassMode::Emit,
       "Cannot route gate mystery on 2 qubits: decompose it into one- and two-qubit gates first"},
  };
  for (const Case& c : cases) {
    // Each failure case starts from the identity layout over the whole device.
    const auto r = run_pass(c.map, c.dag, Layout::identity(c.map.n_qubits()), c.budget, c.mode);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  // The reversed pass only counts SWAPs and lets the wide gates through.
  const auto ccx = make(3, [](QuantumDAG& d) { d.add_op(OpKind::CCX, {0, 1, 2}); });
  // CountOnly skips the link test for gates of 3 or more qubits, so the CCX that fails above runs
  // here with 0 SWAPs and no DAG.
  const auto counted = run_pass(*CouplingMap::linear(3), ccx, Layout::identity(3), UINT64_MAX, PassMode::CountOnly);
  ASSERT_TRUE(counted.has_value());
  EXPECT_FALSE(counted->dag.has_value());
  EXPECT_EQ(counted->swaps, 0u);
}

TEST(SabrePass, GateOnLinkedQubitsAfterSwapsOnly) {
  // CNOT(0, 3) on linear(4) needs two SWAPs; the final layout tells where its qubits went.
  QuantumDAG dag(4, 0);
  // Physical 0 and 3 are 3 apart on the line. Two SWAPs bring them to distance 1.
  dag.add_op(OpKind::CNOT, {0, 3});
  // Independent of the first CNOT, and its qubits are linked under the identity layout.
  dag.add_op(OpKind::CNOT, {1, 2});
  const auto r = run_pass(*CouplingMap::linear(4), dag, Layout::identity(4));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->swaps, 2u);
  const auto ops = ops_of(*r->dag);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops.front(), (OpView{"CNOT", {1, 2}}));  // linked from the start: runs first
  const U& l2p = r->final_layout.logical_to_physical;
  // The delayed CNOT is emitted on its qubits' final images, which the next line checks are
  // adjacent.
  EXPECT_EQ(ops.back(), (OpView{"CNOT", {l2p[0], l2p[3]}}));
  EXPECT_EQ(CouplingMap::linear(4)->distance(l2p[0], l2p[3]), 1u);
}

// The fast scoring (shared prefix sums, estimates with error bounds, scanned candidates)
// must choose exactly the SWAPs of the plain definition, ties and rounding included.
TEST(SabrePass, MatchesTheLiteralTranscription) {
  // A fixed seed makes the random circuits and layouts the same on every run, so a mismatch can be
  // reproduced.
  ChaCha12Rng rng(4242);
  struct MapCase {
    std::string name;
    CouplingMap map;
    std::uint64_t gates;
  };
  const MapCase maps[] = {
      {"linear(16)", *CouplingMap::linear(16), 120},
      {"grid(3, 4)", *CouplingMap::grid(3, 4), 150},
      {"heavy_hex(20)", *CouplingMap::heavy_hex(20), 150},
      {"ibm_eagle", CouplingMap::ibm_eagle(), 500},
      {"islands", *CouplingMap::from_edges(6, Links{{0, 1}, {1, 2}, {3, 4}, {4, 5}}), 40},
  };
  int failures = 0;
  for (const MapCase& m : maps) {
    for (int round = 0; round < 6; ++round) {
      const std::uint64_t d = m.map.n_qubits();
      // Odd rounds use every device qubit. Even rounds may route fewer logical qubits than the
      // device has, leaving spare physical qubits.
      const std::uint64_t n = round % 2 ? d : d - rng.below(d / 2);
      QuantumDAG dag(n, 0);
      for (std::uint64_t i = 0; i < m.gates; ++i) {
        const std::uint64_t a = rng.below(n);
        // b is drawn from one fewer value and moved past a, so the two qubits of a two-qubit gate
        // always differ.
        std::uint64_t b = rng.below(n - 1);
        if (b >= a) ++b;
        // A pick of 0 gives H, 1 gives CZ, and any other value gives CNOT.
        const std::uint64_t pick = rng.below(4);
        if (pick == 0) {
          dag.add_op(OpKind::H, {a});
        } else {
          dag.add_op(pick == 1 ? OpKind::CZ : OpKind::CNOT, {a, b});
        }
      }
      std::vector<std::uint64_t> perm(d);
      for (std::uint64_t i = 0; i < d; ++i) perm[i] = i;
      // Fisher–Yates shuffle of the physical qubits, used as the starting layout in every round
      // except round 0.
      for (std::uint64_t i = d; i >= 2; --i) std::swap(perm[i - 1], perm[rng.below(i)]);
      const Layout start = round == 0 ? Layout::identity(d) : Layout::from_permutation(perm);
      const RouterGateList gates = build_router_gate_list(dag);
      // Round 5 limits the pass to 30 SWAPs, so long circuits fail and the failure paths are
      // compared too.
      const std::uint64_t budget = round == 5 ? 30 : UINT64_MAX;
      // stall_limit UINT64_MAX turns off the nearest-pair walk, which the reference does not have.
      // Both must then pick SWAPs only by score.
      const auto fast = sabre_pass(SabreConfig{.coupling = m.map, .stall_limit = UINT64_MAX}, gates, start, n, 0, budget);
      const auto ref = test::reference_pass(m.map, gates, start, n, budget);
      const std::string at = m.name + " round " + std::to_string(round);
      // Both must succeed or both fail. On failure, only the stuck qubits (those of the first
      // front gate) are compared.
      ASSERT_EQ(fast.has_value(), ref.ok) << at;
      if (!ref.ok) {
        ++failures;
        EXPECT_EQ(fast.error().qubits, ref.stuck_qubits) << at;
        continue;
      }
      EXPECT_EQ(fast->swaps, ref.swaps) << at;
      EXPECT_EQ(fast->final_layout, ref.final_layout) << at;
      const auto ops = ops_of(*fast->dag);
      ASSERT_EQ(ops.size(), ref.ops.size()) << at;
      for (std::size_t i = 0; i < ops.size(); ++i) {
        ASSERT_EQ(ops[i], (OpView{ref.ops[i].first, ref.ops[i].second})) << at << " op " << i;
      }
    }
  }
  EXPECT_GT(failures, 0);  // the small budgets and the islands fail, and must fail alike
}

}  // namespace
}  // namespace kq::router
