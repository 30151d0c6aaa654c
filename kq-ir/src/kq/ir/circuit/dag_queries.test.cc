/*
 * Tests the DAG queries on small hand-built circuits and on random circuits checked against two
 * independent references. One reference is a per-wire ASAP level scan, used for depth and layers.
 * The other is a brute-force smallest-ready-first order, run after node replacements that reuse
 * freed slots. random_circuit builds the circuits and can feed each added node to the level scan
 * and to a list of ids.
 */
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq {
namespace {

using Q = std::vector<std::uint64_t>;
using Ids = std::vector<std::uint32_t>;

// Lets a layer be compared regardless of the order of its members.
std::set<std::uint32_t> as_set(const Ids& v) { return {v.begin(), v.end()}; }

TEST(DagQueries, EmptyCircuit) {
  // Only wire ends, no operations: every query gives zero or empty.
  const QuantumDAG dag(3, 1);
  EXPECT_TRUE(dag.topological_order().empty());
  EXPECT_EQ(dag.gate_count(), 0u);
  EXPECT_EQ(dag.depth(), 0u);
  EXPECT_TRUE(dag.layers().empty());
}

TEST(DagQueries, SmallCircuits) {
  {
    QuantumDAG dag(2, 0);
    dag.add_op(OpKind::H, {0});
    dag.add_op(OpKind::H, {1});
    dag.add_op(OpKind::CNOT, {0, 1});
    // The first added operation is index 4 here, after the wire ends of the two qubits.
    EXPECT_EQ(dag.topological_order(), (Ids{4, 5, 6}));
    EXPECT_EQ(dag.depth(), 2u);
    const auto layers = dag.layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(as_set(layers[0]), (std::set<std::uint32_t>{4, 5}));
    EXPECT_EQ(layers[1], Ids{6});
    const auto ops = dag.topological_ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[2]->op.kind(), OpKind::CNOT);
  }
  {
    // Order of addition, not qubit order.
    QuantumDAG dag(2, 0);
    const std::uint32_t a = dag.add_op(OpKind::X, {1});
    const std::uint32_t b = dag.add_op(OpKind::X, {0});
    // X on qubit 1 is added first, gets the smaller index and is taken first.
    EXPECT_EQ(dag.topological_order(), (Ids{a, b}));
  }
  {
    // A barrier occupies a level.
    QuantumDAG dag(1, 0);
    dag.add_op(OpKind::H, {0});
    dag.add_op(OpKind::Barrier, {0});
    dag.add_op(OpKind::H, {0});
    // The barrier is counted as an operation, so the levels are H=1, Barrier=2, H=3.
    EXPECT_EQ(dag.depth(), 3u);
    EXPECT_EQ(dag.gate_count(), 3u);
  }
  {
    // The classical wire orders two measurements of different qubits.
    QuantumDAG dag(2, 1);
    dag.add_measure(0, 0);
    const std::uint32_t m = dag.add_measure(1, 0);
    // Both measurements write bit 0, so the second sits at level 2 even though its qubit is free.
    EXPECT_EQ(dag.depth(), 2u);
    EXPECT_EQ(dag.layers()[1], Ids{m});
  }
  {
    // Two wires from the same source: listed twice, still one level up.
    QuantumDAG dag(2, 0);
    const std::uint32_t cx = dag.add_op(OpKind::CNOT, {0, 1});
    const std::uint32_t cz = dag.add_op(OpKind::CZ, {0, 1});
    // cx reaches cz on both qubit wires; depth is still 2 because the level takes the maximum over
    // sources, not a sum.
    EXPECT_EQ(dag.predecessor_ops(cz), (Ids{cx, cx}));
    EXPECT_TRUE(dag.predecessor_ops(cx).empty());
    EXPECT_EQ(dag.depth(), 2u);
    EXPECT_EQ(dag.count_ops("CNOT"), 1u);
    EXPECT_EQ(dag.count_ops("cnot"), 0u);
    EXPECT_EQ(dag.count_ops("Input"), 0u);
    EXPECT_TRUE(dag.is_boundary(0));
    EXPECT_TRUE(dag.is_boundary(1));
    EXPECT_FALSE(dag.is_boundary(cx));
  }
}

// Matches the catalogue's `name` column: ISWAP answers to "iSWAP" and Unitary to "UNITARY". Custom
// ops answer to their own name whatever their angles, and the kind text "Custom" matches nothing.
TEST(DagQueries, CountOpsUsesNameTexts) {
  QuantumDAG dag(3, 0);
  dag.add_op(OpKind::ISWAP, {0, 1});
  dag.add_op(OpType::unitary(Matrix::Identity(2, 2)), {2});
  dag.add_op(OpType::custom("Foo", {}), {0});
  dag.add_op(OpType::custom("Foo", {1.0}), {1, 2});
  const struct {
    const char* name;
    std::uint64_t count;
  } cases[] = {{"iSWAP", 1}, {"ISWAP", 0}, {"UNITARY", 1}, {"Unitary", 0}, {"Foo", 2}, {"foo", 0}, {"Custom", 0}};
  for (const auto& c : cases) EXPECT_EQ(dag.count_ops(c.name), c.count) << c.name;
}

TEST(DagQueries, CycleStops) {
  QuantumDAG dag(1, 0);
  const std::uint32_t a = dag.add_op(OpKind::X, {0});
  const std::uint32_t b = dag.add_op(OpKind::Y, {0});
  // A classical wire from b back to a closes the cycle a->b->a.
  dag.add_wire(b, a, Wire::classical(0));
  EXPECT_EQ(test::stop_message([&] { (void)dag.topological_order(); }), "DAG must be acyclic");
  // depth runs the same sort, so the same check throws InternalFailure.
  EXPECT_THROW((void)dag.depth(), InternalFailure);
}

// Levels from a plain per-wire scan: a gate sits one above the latest level on any of its
// qubits or its classical bit.
struct AsapReference {
  // Last level reached on each qubit and each bit; operator[] starts an unseen wire at 0.
  std::map<std::uint64_t, std::uint64_t> qubit_level, cbit_level;
  std::map<std::uint32_t, std::uint64_t> level;
  // Must be called in addition order, so every earlier gate's level on a shared wire is already
  // recorded.
  void add(std::uint32_t node, const Q& qubits, std::optional<std::uint64_t> cbit) {
    std::uint64_t l = 0;
    for (const auto q : qubits) l = std::max(l, qubit_level[q]);
    if (cbit) l = std::max(l, cbit_level[*cbit]);
    ++l;
    for (const auto q : qubits) qubit_level[q] = l;
    if (cbit) cbit_level[*cbit] = l;
    level[node] = l;
  }
};

// Kinds 0..5 map to measure, conditional CZ, CCX, CNOT, and H for both 4 and 5. Qubits are a
// prefix of a shuffle, so they are distinct, and nq must be at least 3 for CCX.
QuantumDAG random_circuit(std::mt19937& rng, std::uint64_t nq, std::uint64_t nc, int gates, AsapReference* ref,
                          Ids* added) {
  QuantumDAG dag(nq, nc);
  for (int i = 0; i < gates; ++i) {
    Q qs(nq);
    for (std::uint64_t q = 0; q < nq; ++q) qs[q] = q;
    std::shuffle(qs.begin(), qs.end(), rng);
    const int kind = static_cast<int>(rng() % 6);
    std::uint32_t n;
    std::optional<std::uint64_t> cbit;
    if (kind == 0) {
      // Needs nc > 0, since the remainder is taken modulo nc.
      cbit = rng() % nc;
      qs.resize(1);
      n = dag.add_measure(qs[0], *cbit);
    } else if (kind == 1) {
      cbit = rng() % nc;
      qs.resize(2);
      // The condition bit orders this gate like a wire, which the reference models by passing
      // `cbit`.
      n = dag.add_gate_cond(OpKind::CZ, qs, *cbit, 1);
    } else if (kind == 2) {
      qs.resize(3);
      n = dag.add_op(OpKind::CCX, qs);
    } else if (kind == 3) {
      qs.resize(2);
      n = dag.add_op(OpKind::CNOT, qs);
    } else {
      qs.resize(1);
      n = dag.add_op(OpKind::H, qs);
    }
    // `qs` has been cut to the qubits actually used, so the reference sees exactly the gate's
    // wires.
    if (ref) ref->add(n, qs, cbit);
    if (added) added->push_back(n);
  }
  return dag;
}

TEST(DagQueries, RandomCircuitsAgainstAPerWireScan) {
  for (const unsigned seed : {101u, 102u, 103u, 104u}) {
    std::mt19937 rng(seed);
    AsapReference ref;
    Ids added;
    const QuantumDAG dag = random_circuit(rng, 5, 2, 200, &ref, &added);
    // Built only by appending, the order is the order of addition.
    EXPECT_EQ(dag.topological_order(), added);
    std::uint64_t depth = 0;
    for (const auto& [n, l] : ref.level) depth = std::max(depth, l);
    EXPECT_EQ(dag.depth(), depth);
    const auto layers = dag.layers();
    ASSERT_EQ(layers.size(), depth);
    std::size_t total = 0;
    // Each layer is non-empty and holds only nodes of the reference level; with the total equal to
    // the number added, every operation sits in exactly one layer.
    for (std::size_t l = 0; l < layers.size(); ++l) {
      EXPECT_FALSE(layers[l].empty());
      total += layers[l].size();
      for (const std::uint32_t n : layers[l]) EXPECT_EQ(ref.level[n], l + 1) << "node " << n;
    }
    EXPECT_EQ(total, added.size());
  }
}

// Smallest-ready-first order computed by brute force: repeatedly take the smallest live
// node whose sources are all taken.
Ids brute_force_order(const QuantumDAG& dag) {
  const auto& g = dag.graph();
  std::set<std::uint32_t> taken;
  Ids out;
  // Runs until every live node, wire ends included, is taken; the break ends the loop if no node
  // is ready.
  while (taken.size() < g.node_count()) {
    bool found = false;
    // Scanning from index 0 and stopping at the first ready node takes the smallest ready index
    // each round, in quadratic time.
    for (std::uint32_t n = 0; n < g.node_bound() && !found; ++n) {
      if (!g.contains_node(n) || taken.contains(n)) continue;
      bool ready = true;
      for (const WireRef& w : dag.incoming_wires(n)) ready = ready && taken.contains(w.other);
      if (!ready) continue;
      taken.insert(n);
      if (!dag.is_boundary(n)) out.push_back(n);
      found = true;
    }
    if (!found) break;
  }
  return out;
}

TEST(DagQueries, OrderAfterCompilerStyleEditsMatchesBruteForce) {
  for (const unsigned seed : {201u, 202u, 203u}) {
    std::mt19937 rng(seed);
    Ids added;
    QuantumDAG dag = random_circuit(rng, 4, 2, 60, nullptr, &added);
    // Replace random one- and two-qubit gates by a new gate, reconnecting the wires as
    // the compiler does: remove the node, add the new one (it takes the vacated slot) and
    // wire it between the old neighbours on each qubit.
    for (int round = 0; round < 30; ++round) {
      // Measurements and conditional gates are skipped because their classical wires are not
      // reconnected below.
      const std::uint32_t victim = added[rng() % added.size()];
      const DagNode* node = dag.node(victim);
      if (node == nullptr || node->op.kind() == OpKind::Measure || node->condition) continue;
      // For each qubit, the neighbours of the victim on that qubit's wire.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // (pred, succ) per qubit
      for (const std::uint64_t q : node->qubits) {
        std::uint32_t pred = kNoIndex, succ = kNoIndex;
        for (const WireRef& w : dag.incoming_wires(victim)) {
          if (w.wire == Wire::qubit(q)) pred = w.other;
        }
        for (const WireRef& w : dag.outgoing_wires(victim)) {
          if (w.wire == Wire::qubit(q)) succ = w.other;
        }
        ends.emplace_back(pred, succ);
      }
      // Copied before the removal; `node` is not read afterwards.
      const Q qubits = node->qubits;
      ASSERT_TRUE(dag.remove_node(victim).has_value());
      const std::uint32_t fresh = dag.add_node(DagNode(OpKind::Z, Q{qubits[0]}));
      // The replacement reuses the freed index, so the order is no longer the order of addition,
      // which is why the brute-force order is the reference.
      EXPECT_EQ(fresh, victim);
      for (std::size_t i = 0; i < qubits.size(); ++i) {
        if (i == 0) {
          // The Z is spliced onto the first qubit only; the other qubits' neighbours are joined
          // directly.
          dag.add_wire(ends[i].first, fresh, Wire::qubit(qubits[i]));
          dag.add_wire(fresh, ends[i].second, Wire::qubit(qubits[i]));
        } else {
          dag.add_wire(ends[i].first, ends[i].second, Wire::qubit(qubits[i]));
        }
      }
      // Checked after every round, so a failure names the seed and round where the orders first
      // differ.
      ASSERT_EQ(dag.topological_order(), brute_force_order(dag)) << "seed " << seed << " round " << round;
    }
  }
}

}  // namespace
}  // namespace kq
