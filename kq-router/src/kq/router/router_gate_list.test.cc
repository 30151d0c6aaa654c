/*
 * Checks build_router_gate_list and reverse_gate_list against hand-written tables of operation
 * names and dependency lists, and checks Layout's identity, permutation and swap bookkeeping.
 */
#include "kq/router/router_gate_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/stop_message.test.h"
#include "kq/router/layout.h"

namespace kq::router {
namespace {

using U = std::vector<std::uint64_t>;

struct Expected {
  std::string op;
  U predecessors;
  U successors;
};

// Compares each position's operation name and its exact predecessor and successor lists,
// duplicates and order included; the case name and position label each failure.
void expect_list(const RouterGateList& gates, const std::vector<Expected>& expected, const std::string& name) {
  // ASSERT_EQ ends the helper on a size mismatch before the loop indexes expected.
  ASSERT_EQ(gates.size(), expected.size()) << name;
  for (std::size_t p = 0; p < gates.size(); ++p) {
    EXPECT_EQ(gates[p].node->op.name(), expected[p].op) << name << " @" << p;
    EXPECT_EQ(gates[p].predecessors, expected[p].predecessors) << name << " @" << p;
    EXPECT_EQ(gates[p].successors, expected[p].successors) << name << " @" << p;
  }
}

TEST(RouterGateList, ForwardAndReversedTable) {
  struct Case {
    std::string name;
    QuantumDAG dag;
    std::vector<Expected> forward;
    std::vector<Expected> reversed;
  };
  // Builds a DAG with n qubits and c classical bits, then lets the case's lambda add operations.
  const auto make = [](std::uint64_t n, std::uint64_t c, auto build) {
    QuantumDAG dag(n, c);
    build(dag);
    return dag;
  };
  const Case cases[] = {
      {"empty", QuantumDAG(3, 0), {}, {}},
      {"two CNOTs share two wires",
       make(2, 0, [](QuantumDAG& d) { d.add_op(OpKind::CNOT, {0, 1}), d.add_op(OpKind::CNOT, {0, 1}); }),
       {{"CNOT", {}, {1, 1}}, {"CNOT", {0, 0}, {}}},
       {{"CNOT", {}, {1, 1}}, {"CNOT", {0, 0}, {}}}},
      {"H then CNOT", make(2, 0, [](QuantumDAG& d) { d.add_op(OpKind::H, {0}), d.add_op(OpKind::CNOT, {0, 1}); }),
       {{"H", {}, {1}}, {"CNOT", {0}, {}}},
       {{"CNOT", {}, {1}}, {"H", {0}, {}}}},
      {"condition waits for the measurement",
       make(2, 1, [](QuantumDAG& d) { d.add_measure(0, 0), d.add_gate_cond(OpKind::X, U{1}, 0, 1); }),
       {{"Measure", {}, {1}}, {"X", {0}, {}}},
       {{"X", {}, {1}}, {"Measure", {0}, {}}}},
      // MeasureAll lists no qubit but reads all: it waits for the last operation on every
      // qubit, and the next operation on any qubit waits for it.
      {"MeasureAll orders with every qubit",
       make(3, 3,
            [](QuantumDAG& d) {
              // Positions follow insertion order here: X is 0, CNOT 1, MeasureAll 2, H 3.
              // MeasureAll's predecessors 0, 1, 1 are X on qubit 0 and the CNOT on qubits 1 and 2.
              d.add_op(OpKind::X, {0}), d.add_op(OpKind::CNOT, {1, 2});
              d.add_op(OpKind::MeasureAll, U{});
              d.add_op(OpKind::H, {2});
            }),
       {{"X", {}, {2}}, {"CNOT", {}, {2, 2, 3}}, {"MeasureAll", {0, 1, 1}, {3}}, {"H", {1, 2}, {}}},
       {{"H", {}, {2, 1}}, {"MeasureAll", {0}, {3, 2, 2}}, {"CNOT", {1, 1, 0}, {}}, {"X", {1}, {}}}},
  };
  for (const Case& c : cases) {
    const RouterGateList forward = build_router_gate_list(c.dag);
    expect_list(forward, c.forward, c.name);
    // Each case's reversed table must match the list reversed from the forward one.
    expect_list(reverse_gate_list(forward), c.reversed, c.name + " reversed");
  }
}

TEST(Layout, IdentityAndPermutation) {
  EXPECT_TRUE(Layout::identity(0).logical_to_physical.empty());
  EXPECT_TRUE(Layout::identity(0).physical_to_logical.empty());
  // Logical l sits on physical {2, 0, 1}[l], so physical 0 holds logical 1, physical 1 holds
  // logical 2, and physical 2 holds logical 0.
  const Layout l = Layout::from_permutation({2, 0, 1});
  EXPECT_EQ(l.logical_to_physical, (U{2, 0, 1}));
  EXPECT_EQ(l.physical_to_logical, (U{1, 2, 0}));
  // Entry 3 lies outside a permutation of length 3, so construction stops with that message.
  EXPECT_EQ(kq::test::stop_message([] { (void)Layout::from_permutation({0, 3, 1}); }),
            "index out of bounds: the len is 3 but the index is 3");
  Layout s = Layout::identity(3);
  // Swapping physical 0 and 2 on the identity trades logicals 0 and 2, giving {2, 1, 0}. The next
  // swap of physical 1 and 2 moves logical 1 to 2 and logical 0 to 1.
  s.swap_physical(0, 2);
  EXPECT_EQ(s.logical_to_physical, (U{2, 1, 0}));
  s.swap_physical(1, 2);
  EXPECT_EQ(s.logical_to_physical, (U{1, 2, 0}));
  EXPECT_EQ(s.physical_to_logical, (U{2, 0, 1}));
}

}  // namespace
}  // namespace kq::router
