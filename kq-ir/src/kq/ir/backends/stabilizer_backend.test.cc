/*
 * Checks that the gate records keep gate kinds in order while dropping resets, barriers and
 * measure-all, that the resulting back end samples only the expected correlated outcomes, and that
 * the run check refuses a circuit before any records are built.
 */
#include "kq/ir/backends/stabilizer_backend.h"

#include <gtest/gtest.h>

#include "kq/ir/circuit/quantum_dag.h"

namespace kq {
namespace {

TEST(StabilizerBackend, GateRecordsKeepKindsWithMeasurementsResetsAndBarriersDropped) {
  QuantumDAG dag(3, 3);
  dag.add_op(OpKind::Reset, {2});
  dag.add_op(OpKind::H, {0});
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_op(OpKind::Sdg, {1});
  dag.add_op(OpKind::Barrier, {0, 1, 2});
  dag.add_op(OpKind::MeasureAll, {});
  const auto gates = stabilizer_gate_records(dag);
  ASSERT_TRUE(gates) << gates.error().message;
  const std::vector<TableauOp> want = {{OpKind::H, {0}}, {OpKind::CNOT, {0, 1}}, {OpKind::Sdg, {1}}};
  EXPECT_EQ(*gates, want);
  const auto state = from_stabilizer_circuit(dag, "cpu");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)->method(), "stabilizer");
  const auto h = (*state)->sample(50, 3);
  ASSERT_TRUE(h);
  // H and CNOT on qubits 0 and 1 give equal weight to 00 and 11, Sdg changes only a phase, and
  // qubit 2 stays 0. With qubit 0 printed first, the only keys are "000" and "110".
  for (const auto& [key, count] : *h) EXPECT_TRUE(key == "000" || key == "110") << key;
}

TEST(StabilizerBackend, RunCheckComesFirst) {
  QuantumDAG dag(2, 2);
  dag.add_op(OpKind::H, {0});
  // A reset after a gate on the same qubit is refused by the whole-state run check as a Value
  // error.
  dag.add_op(OpKind::Reset, {0});
  const auto r = from_stabilizer_circuit(dag, "cpu");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Value);
}

}  // namespace
}  // namespace kq
