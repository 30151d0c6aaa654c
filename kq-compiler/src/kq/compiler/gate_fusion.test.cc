/*
 * Checks GateFusion case by case. Each qubit's run of one-qubit gates becomes one U gate, or
 * nothing when the run is an identity. Runs end at multi-qubit gates, resets and conditioned
 * gates, and barriers are dropped. Symbolic and Custom two-qubit gates pass through unchanged. The
 * tests also cover the stops on gates without a 2x2 matrix, how measurements and conditions
 * survive the rebuild, that metadata and parameter names carry over, and that the unitary is kept.
 */
#include "kq/compiler/gate_fusion.h"

#include <numbers>

#include <gtest/gtest.h>

#include "kq/compiler/circuit_testing.test.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq::compiler {
namespace {

using namespace test;

constexpr double kPi = std::numbers::pi;

TEST(GateFusion, WorkedExamples) {
  const G h0{OpKind::H, {0}}, x0{OpKind::X, {0}};
  const G uh{u(1.5707963267948968, 0, -3.141592653589793), {0}}, ux{u(kPi, 0, -kPi), {0}};
  // Each case gives a name, the qubit count, the input gates and the expected gates.
  expect_rewrites(GateFusion{}, {
      {"H", 1, {h0}, {uh}},
      {"X", 1, {x0}, {ux}},
      {"Y keeps lambda unwrapped", 1, {{OpKind::Y, {0}}}, {{u(kPi, kPi / 2, -4.71238898038469), {0}}}},
      {"S", 1, {{OpKind::S, {0}}}, {{u(0, 0, 1.5707963267948966), {0}}}},
      {"Z", 1, {{OpKind::Z, {0}}}, {{u(0, 0, kPi), {0}}}},
      {"Rz(0.7)", 1, {{rot(OpKind::Rz, 0.7), {0}}}, {{u(0, 0, 0.7), {0}}}},
      {"H H vanish", 1, {h0, h0}, {}},
      {"Id vanishes", 1, {{OpKind::Id, {0}}}, {}},
      {"Rz(1e-7) vanishes", 1, {{rot(OpKind::Rz, 1e-7), {0}}}, {}},
      {"runs end at a CNOT", 2, {h0, {OpKind::CNOT, {0, 1}}, h0}, {uh, {OpKind::CNOT, {0, 1}}, uh}},
      {"barriers are dropped", 1, {h0, {OpKind::Barrier, {0}}, h0}, {}},
      {"reset ends a run", 1, {x0, {OpKind::Reset, {0}}, x0}, {ux, {OpKind::Reset, {0}}, ux}},
      {"symbolic two-qubit gates pass", 2, {{rot(OpKind::CRz, ParamExpr::variable("t")), {0, 1}}},
       {{rot(OpKind::CRz, ParamExpr::variable("t")), {0, 1}}}},
      {"two-qubit Custom passes", 2, {{OpType::custom("g", {}), {0, 1}}}, {{OpType::custom("g", {}), {0, 1}}}},
      {"runs left at the end come last, by qubit", 3, {{OpKind::X, {1}}, {OpKind::Y, {0}}, {OpKind::Reset, {2}}},
       {{OpKind::Reset, {2}}, {u(kPi, kPi / 2, -4.71238898038469), {0}}, {u(kPi, 0, -kPi), {1}}}},
  });
}

TEST(GateFusion, StopsOnWhatHasNoTwoByTwoMatrix) {
  // A symbolic one-qubit rotation cannot be fused until it is bound, so the run stops with the
  // binding message.
  QuantumDAG unbound = build(1, {{rot(OpKind::Rz, ParamExpr::variable("t")), {0}}});
  EXPECT_EQ(kq::test::stop_message([&] { (void)GateFusion{}.run(unbound); }),
            "Cannot evaluate unbound variable 't'. Call dag.bind() first.");
  // A one-qubit Custom has no 2x2 matrix, and reading one stops with the index message.
  QuantumDAG custom = build(1, {{OpType::custom("g", {}), {0}}});
  EXPECT_EQ(kq::test::stop_message([&] { (void)GateFusion{}.run(custom); }), "Matrix index out of bounds.");
}

TEST(GateFusion, MeasurementsKeepTheirBitsAndConditionsStay) {
  // Qubit 1 measured into bit 0 stays bit 0, also with a single classical bit.
  for (const std::uint64_t n_cbits : {1u, 2u}) {
    QuantumDAG dag(2, n_cbits);
    dag.add_op(OpKind::H, {1});
    dag.add_measure(1, 0);
    ASSERT_TRUE(GateFusion{}.run(dag).has_value());
    const std::vector<std::uint32_t> order = dag.topological_order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(dag.node(order[1])->clbits, std::vector<std::uint64_t>{0});
    // The bit's last writer must be the rebuilt measurement node, so the classical chain is wired
    // again.
    EXPECT_EQ(dag.cbit_last()[0], order[1]);
  }
  // A conditioned gate ends the run on its qubit and is copied with its condition.
  QuantumDAG dag(1, 1);
  dag.add_op(OpKind::X, {0});
  dag.add_measure(0, 0);
  dag.add_op(OpKind::X, {0});
  const std::uint64_t q0[1] = {0};
  dag.add_gate_cond(OpKind::Z, q0, 0, 1);
  dag.add_op(OpKind::X, {0});
  ASSERT_TRUE(GateFusion{}.run(dag).has_value());
  const std::vector<std::uint32_t> order = dag.topological_order();
  // Five nodes: U from the first X, the measurement, U from the second X, the conditioned Z kept
  // as a Z, and U from the last X. The conditioned Z stops the two X gates around it from fusing.
  ASSERT_EQ(order.size(), 5u);
  const DagNode& z = *dag.node(order[3]);
  EXPECT_EQ(z.op.kind(), OpKind::Z);
  EXPECT_EQ(z.condition, (Condition{0, 1}));
  EXPECT_EQ(dag.predecessor_ops(order[3]).front(), order[1]);  // the bit's chain from the measurement
  EXPECT_EQ(dag.node(order[4])->op, u(kPi, 0, -kPi));
}

TEST(GateFusion, RebuildKeepsMetadataAndParameterNames) {
  QuantumDAG dag(2, 0);
  dag.set_name("bell");
  dag.set_target_backend("sim");
  dag.set_optimization_level(2);
  dag.add_op(rot(OpKind::Rzz, ParamExpr::variable("a")), {0, 1});
  dag.add_op(rot(OpKind::CRx, ParamExpr::variable("b")), {1, 0});
  // Only a is bound here, to 0.3, while b stays free.
  dag.update_parameters({{"a", 0.3}});
  dag.add_op(OpKind::H, {0});
  ASSERT_TRUE(GateFusion{}.run(dag).has_value());
  EXPECT_EQ(dag.name(), "bell");
  EXPECT_EQ(dag.target_backend(), "sim");
  EXPECT_EQ(dag.optimization_level(), 2);
  EXPECT_EQ(dag.parameter_names(), (std::vector<std::string>{"a", "b"}));
  // Both symbols still reach their rebuilt nodes.
  dag.update_parameters({{"a", 0.5}, {"b", 0.25}});
  const std::vector<G> gates = gates_of(dag);
  // The three gates are Rzz, CRx and the H fused into a U.
  ASSERT_EQ(gates.size(), 3u);
  EXPECT_EQ(gates[0].op, rot(OpKind::Rzz, 0.5));
  EXPECT_EQ(gates[1].op, rot(OpKind::CRx, 0.25));
}

TEST(GateFusion, KeepsTheUnitary) { expect_pass_keeps_unitary(GateFusion{}, 501); }

}  // namespace
}  // namespace kq::compiler
