/*
 * Tests a gate list that keeps every gate's qubits and parameters in shared flat vectors, with one
 * exclusive end offset per gate into each vector. The tests read it back three ways: by walking it
 * with a cursor, by rebuilding records, and by converting it to a DAG. The DAG tests check how
 * names map to operation kinds: case is ignored, aliases are accepted, missing angles are filled
 * with zero, extra angles are dropped, and unknown names become Custom. The tests also cover a
 * stored matrix standing in for a gate, the two ways a conversion can fail, the overflow-checked
 * end offsets, and the quantum-volume builder with its up-front size checks.
 */
#include "kq/ir/circuit/gate_sequence.h"

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq {
namespace {

using Q = std::vector<std::uint64_t>;
using P = std::vector<double>;
using test::stop_message;

// An ASSERT inside a void helper returns only from the helper, so a failed add is recorded but the
// calling test keeps running.
void add(GateSequence& s, std::string_view name, const Q& q, const P& p = {}) {
  ASSERT_TRUE(s.add_gate(name, q, p).has_value());
}

TEST(GateSequence, FlatStorageAndCursor) {
  GateSequence s(2, 0);
  add(s, "H", {0});
  add(s, "CX", {0, 1});
  add(s, "RZ", {1}, {0.5});
  EXPECT_EQ(s.gate_count(), 3u);
  // The qubits of H{0}, CX{0,1} and RZ{1} are laid end to end, giving [0, 0, 1, 1]; the exclusive
  // ends 1, 3 and 4 mark where each gate's qubits stop.
  EXPECT_EQ(s.qubits(), (Q{0, 0, 1, 1}));
  EXPECT_EQ(s.qubit_ends(), (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(s.params(), P{0.5});
  // H and CX take no parameters, so their parameter end stays at 0; RZ's single angle moves the
  // end to 1.
  EXPECT_EQ(s.param_ends(), (std::vector<std::uint32_t>{0, 0, 1}));
  std::uint64_t cursor = 0;
  std::vector<std::string> names;
  // next_gate returns a view of the gate at the cursor and advances the cursor, and it returns
  // empty after the last gate; the cursor therefore ends at the gate count, 3.
  while (const auto g = s.next_gate(cursor)) {
    names.emplace_back(g->name);
    if (g->name == "RZ") {
      EXPECT_EQ(Q(g->qubits.begin(), g->qubits.end()), Q{1});
      EXPECT_EQ(P(g->params.begin(), g->params.end()), P{0.5});
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"H", "CX", "RZ"}));
  EXPECT_EQ(cursor, 3u);
  EXPECT_EQ(s.to_gate_records(), (std::vector<NamedGate>{{"H", {0}, {}}, {"CX", {0, 1}, {}}, {"RZ", {1}, {0.5}}}));
}

// Names are stored exactly as given ("rx", "Foo", "measure") and are not turned into canonical
// kinds; the qubit and classical-bit counts from with_capacity survive the extend.
TEST(GateSequence, ExtendAndCapacityKeepNamesAsGiven) {
  GateSequence s = GateSequence::with_capacity(3, 1, 10);
  const std::vector<NamedGate> recs = {{"rx", {0}, {0.1}}, {"Foo", {1, 2}, {1.0, 2.0}}, {"measure", {2}, {}}};
  ASSERT_TRUE(s.extend(recs).has_value());
  EXPECT_EQ(s.to_gate_records(), recs);
  EXPECT_EQ(s.n_qubits(), 3u);
  EXPECT_EQ(s.n_cbits(), 1u);
}

// gate_list_end(start, len) gives start + len only when the total is at most kMaxGateListEntries,
// so max - 1 + 1 is accepted but max + 1 is refused. A start already past the limit is refused
// even with a zero length.
TEST(GateSequence, EndOffsetsNeverWrap) {
  const std::uint64_t max = kMaxGateListEntries;
  EXPECT_EQ(gate_list_end(0, 0), 0u);
  EXPECT_EQ(gate_list_end(10, 5), 15u);
  EXPECT_EQ(gate_list_end(max - 1, 1), static_cast<std::uint32_t>(max));
  EXPECT_EQ(gate_list_end(0, max), static_cast<std::uint32_t>(max));
  EXPECT_EQ(gate_list_end(max, 1), std::nullopt);
  EXPECT_EQ(gate_list_end(1, max), std::nullopt);
  EXPECT_EQ(gate_list_end(max + 1, 0), std::nullopt);
  EXPECT_EQ(gate_list_end(2, ~std::uint64_t{0}), std::nullopt);  // the sum itself would wrap
}

// Each row gives a name, a qubit list, the parameters passed in, and the operation expected. "rx"
// with no angles becomes Rx(0.0), "u" with two angles gets 0.0 as its third, "RY" with two angles
// keeps only 0.3, and "CU3" with four keeps three. "u3" and "cry" are not among the accepted
// names, so they become Custom with all their parameters.
TEST(GateSequence, NamesBecomeOperations) {
  const struct {
    const char* name;
    Q qubits;
    P params;
    OpType op;
  } cases[] = {
      {"H", {0}, {}, OpKind::H},
      {"sdg", {0}, {}, OpKind::Sdg},
      {"SXdg", {0}, {}, OpKind::SXdg},
      {"ID", {0}, {}, OpKind::Id},
      {"CX", {0, 1}, {}, OpKind::CNOT},
      {"Cx", {0, 1}, {}, OpKind::CNOT},
      {"cnot", {0, 1}, {}, OpKind::CNOT},
      {"TOFFOLI", {0, 1, 2}, {}, OpKind::CCX},
      {"ccx", {2, 1, 0}, {}, OpKind::CCX},
      {"cswap", {0, 1, 2}, {}, OpKind::CSWAP},
      {"ISWAP", {0, 1}, {}, OpKind::ISWAP},
      {"Ecr", {0, 1}, {}, OpKind::ECR},
      {"rx", {0}, {}, OpType(OpKind::Rx, {0.0})},
      {"RY", {0}, {0.3, 9.0}, OpType(OpKind::Ry, {0.3})},
      {"phase", {0}, {0.7}, OpType(OpKind::P, {0.7})},
      {"P", {0}, {0.7}, OpType(OpKind::P, {0.7})},
      {"r1", {0}, {0.7}, OpType(OpKind::R1, {0.7})},
      {"u", {0}, {1.0, 2.0}, OpType(OpKind::U, {1.0, 2.0, 0.0})},
      {"CU3", {0, 1}, {1.0, 2.0, 3.0, 4.0}, OpType(OpKind::Cu, {1.0, 2.0, 3.0})},
      {"cu", {0, 1}, {1.0, 2.0, 3.0}, OpType(OpKind::Cu, {1.0, 2.0, 3.0})},
      {"rzz", {0, 1}, {0.1}, OpType(OpKind::Rzz, {0.1})},
      {"crz", {0, 1}, {0.1}, OpType(OpKind::CRz, {0.1})},
      {"cp", {0, 1}, {0.1}, OpType(OpKind::CP, {0.1})},
      {"Measure", {1}, {}, OpKind::Measure},
      {"reset", {1}, {}, OpKind::Reset},
      {"barrier", {0, 1, 2}, {}, OpKind::Barrier},
      {"Foo", {0}, {1.0, 2.0}, OpType::custom("Foo", {1.0, 2.0})},
      {"u3", {0}, {1.0}, OpType::custom("u3", {1.0})},
      {"cry", {0, 1}, {}, OpType::custom("cry", {})},
      {"unitary", {0}, {}, OpType::custom("unitary", {})},
      // Wire-end names are not spliced into the wires: they are ordinary unknown names.
      {"input", {0}, {}, OpType::custom("input", {})},
      {"OUTPUT", {1}, {}, OpType::custom("OUTPUT", {})},
  };
  // Each case gets a fresh 3-qubit list, so the topological order must hold exactly the one
  // operation; the wire-end nodes do not appear in it.
  for (const auto& c : cases) {
    GateSequence s(3, 0);
    add(s, c.name, c.qubits, c.params);
    const QuantumDAG dag = s.to_dag().value();
    const auto order = dag.topological_order();
    ASSERT_EQ(order.size(), 1u) << c.name;
    EXPECT_EQ(dag.node(order[0])->op, c.op) << c.name << " became " << dag.node(order[0])->op.debug_text();
    EXPECT_EQ(dag.node(order[0])->qubits, c.qubits) << c.name;
    // The sequence has no classical bits, so even Measure is given none.
    EXPECT_TRUE(dag.node(order[0])->clbits.empty());
  }
}

// Each of the four gates touches qubit 0, so they form a single chain: four gates and depth 4,
// with input and output counted as ordinary operations.
TEST(GateSequence, WireEndNamesKeepTheGraphWhole) {
  GateSequence s(2, 0);
  add(s, "h", {0});
  add(s, "input", {0});
  add(s, "output", {0, 1});
  add(s, "h", {0});
  const QuantumDAG dag = s.to_dag().value();
  EXPECT_EQ(dag.gate_count(), 4u);
  EXPECT_EQ(dag.depth(), 4u);
  EXPECT_EQ(dag.count_ops("input"), 1u);
}

TEST(GateSequence, UnitaryByGateIndex) {
  GateSequence s(2, 0);
  add(s, "h", {0});
  add(s, "h", {1});
  add(s, "x", {0});
  Matrix m = Matrix::Identity(4, 4);
  // Changing one diagonal entry to i makes the matrix differ from the identity, so the equality
  // check below compares the stored entries.
  m(3, 3) = Complex(0.0, 1.0);
  ASSERT_TRUE(s.add_unitary(Q{0, 1}, m).has_value());
  // The matrix is keyed by the index of the gate it belongs to; add_unitary appended it as the
  // fourth gate, index 3.
  EXPECT_EQ(s.matrices().size(), 1u);
  EXPECT_TRUE(s.matrices().contains(3));
  EXPECT_EQ(s.to_gate_records()[3], (NamedGate{"UNITARY", {0, 1}, {}}));
  const QuantumDAG dag = s.to_dag().value();
  const auto ops = dag.topological_ops();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[3]->op, OpType::unitary(m));
  EXPECT_EQ(ops[2]->op, OpType(OpKind::X));
  // A stored matrix wins over the name; a "UNITARY" name alone is a Custom.
  GateSequence t(1, 0);
  add(t, "UNITARY", {0});
  EXPECT_EQ(t.to_dag()->topological_ops()[0]->op, OpType::custom("UNITARY", {}));
}

// The first gate, h{0}, is always valid, so any failure comes from the second gate.
TEST(GateSequence, ToDagRefusesTheFirstGateThatDoesNotFit) {
  // Qubit counts that do not fit the kind come back as an error; range and repeats stop.
  const struct {
    const char* name;
    Q qubits;
    const char* message;
    bool stops;
  } cases[] = {
      {"CX", {2, 2}, "Duplicate qubit index 2 in gate CNOT", true},
      {"h", {3}, "Qubit 3 out of range (circuit has 3 qubits)", true},
      {"cx", {0}, "Gate CNOT expects 2 qubits, got 1", false},
      {"measure", {0, 1}, "Gate Measure expects 1 qubit, got 2", false},
      {"rx", {0, 1}, "Gate Rx expects 1 qubit, got 2", false},
  };
  for (const auto& c : cases) {
    GateSequence s(3, 0);
    add(s, "h", {0});
    add(s, c.name, c.qubits);
    if (c.stops) {
      // stop_message runs the lambda and returns the text of the stop it raises; the DAG result is
      // discarded.
      EXPECT_EQ(stop_message([&] { (void)s.to_dag(); }), c.message);
    } else {
      const auto dag = s.to_dag();
      ASSERT_FALSE(dag.has_value()) << c.name;
      EXPECT_EQ(dag.error().message, c.message);
    }
  }
  GateSequence u(2, 0);
  ASSERT_TRUE(u.add_unitary(Q{0}, Matrix::Identity(4, 4)).has_value());
  // A 4x4 matrix means two qubits, so a unitary given one qubit is refused as an ordinary error
  // value.
  EXPECT_EQ(u.to_dag().error().message, "Gate UNITARY expects 2 qubits, got 1");
}

TEST(GateSequence, EmptyListGivesOnlyWireEnds) {
  // Three qubits and two classical bits yield six nodes and no gates.
  const QuantumDAG dag = GateSequence(3, 2).to_dag().value();
  EXPECT_EQ(dag.graph().node_count(), 6u);
  EXPECT_EQ(dag.gate_count(), 0u);
  EXPECT_EQ(dag.n_cbits(), 2u);
}

// The arguments are qubit count, depth, perms size and angles size. With width 4 and depth 1 there
// are two pairs, which need 4 perms entries and 2 × 4 = 8 angles. Width 1 or depth 0 needs nothing
// at all.
TEST(GateSequence, QuantumVolumeRefusalsAndReservableSizes) {
  const std::uint64_t big = std::uint64_t{1} << 40;
  EXPECT_EQ(GateSequence::qv_circuit_refusal(1, big, 0, 0), std::nullopt);  // empty circuits need nothing
  EXPECT_EQ(GateSequence::qv_circuit_refusal(4, 0, 0, 0), std::nullopt);
  EXPECT_EQ(GateSequence::qv_circuit_refusal(4, 1, 4, 8), std::nullopt);
  EXPECT_EQ(GateSequence::qv_circuit_refusal(4, 1, 3, 8),
            "from_qv_circuit needs 4 perms entries for depth 1 on 4 qubits, got 3");
  EXPECT_EQ(GateSequence::qv_circuit_refusal(4, 1, 4, 7), "from_qv_circuit needs 8 angles for depth 1 on 4 qubits, got 7");
  // Four qubits give 2 pairs per layer, so depth 2^30 gives 2^31 pairs. Each pair has six qubit
  // entries (RY, RY, CNOT×2, RY, RY), so 6 × 2^31 = 12884901888, which is past the 32-bit end
  // offset.
  const std::uint64_t depth = std::uint64_t{1} << 30;  // 2^31 pairs, six qubit entries each
  EXPECT_EQ(GateSequence::qv_circuit_refusal(4, depth, big, big),
            "from_qv_circuit: 12884901888 qubit entries would pass the gate list's limit of 4294967295");
  // Width 5 floors to 2 pairs, and 2 pairs × 5 gates × depth 3 = 30.
  EXPECT_EQ(GateSequence::qv_gate_count(5, 3), 30u);
  EXPECT_TRUE(GateSequence::reservable(0));
  EXPECT_TRUE(GateSequence::reservable(big));
  EXPECT_FALSE(GateSequence::reservable(~std::uint64_t{0} / 8));
}

// Each layer reads one row of perms and pairs consecutive entries, here (3,1) and (0,2). Each pair
// emits RY, RY, CNOT, RY, RY, taking four angles in order.
TEST(GateSequence, QuantumVolumeLayout) {
  const Q perms = {3, 1, 0, 2};
  const P angles = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  const GateSequence s = GateSequence::from_qv_circuit(4, 0, 1, perms, angles);
  const std::vector<NamedGate> expected = {
      {"RY", {3}, {0.1}}, {"RY", {1}, {0.2}}, {"CNOT", {3, 1}, {}}, {"RY", {3}, {0.3}}, {"RY", {1}, {0.4}},
      {"RY", {0}, {0.5}}, {"RY", {2}, {0.6}}, {"CNOT", {0, 2}, {}}, {"RY", {0}, {0.7}}, {"RY", {2}, {0.8}},
  };
  EXPECT_EQ(s.to_gate_records(), expected);
  EXPECT_EQ(s.to_dag()->count_ops("CNOT"), 2u);
  // Odd width: the last entry of each row of perms is never read; two layers.
  const Q perms5 = {0, 1, 2, 3, 99, 4, 3, 2, 1, 99};
  const P angles8(16, 0.5);
  const GateSequence odd = GateSequence::from_qv_circuit(5, 0, 2, perms5, angles8);
  EXPECT_EQ(odd.gate_count(), 20u);
  EXPECT_EQ(odd.to_gate_records()[12], (NamedGate{"CNOT", {4, 3}, {}}));
  // A single qubit forms no pair, so any depth yields no gates.
  EXPECT_EQ(GateSequence::from_qv_circuit(1, 0, 3, perms, angles).gate_count(), 0u);
  EXPECT_EQ(GateSequence::from_qv_circuit(4, 0, 0, perms, angles).gate_count(), 0u);
  // Depth 2 on 4 qubits needs 8 perms entries and 16 angles; both calls are short of what they
  // need and throw.
  EXPECT_THROW(GateSequence::from_qv_circuit(4, 0, 2, perms, angles), InternalFailure);
  EXPECT_THROW(GateSequence::from_qv_circuit(4, 0, 1, perms, P(7, 0.0)), InternalFailure);
}

}  // namespace
}  // namespace kq
