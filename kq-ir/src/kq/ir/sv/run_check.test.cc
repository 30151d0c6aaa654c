// Which circuits a whole-state run accepts: a case table of circuits and verdicts.
#include <functional>

#include <gtest/gtest.h>

#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/state/run_check.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

// One verdict case: `build` fills a two-qubit, two-bit circuit.
struct CheckCase {
  const char* name;
  std::function<void(QuantumDAG&)> build;
  const char* refusal;  // a piece of the message, or nullptr when accepted
};

std::vector<CheckCase> check_cases() {
  return {
      {"TerminalMeasurements",
       [](QuantumDAG& d) {
         d.add_op(OpKind::H, {0});
         d.add_op(OpKind::CNOT, {0, 1});
         // Measurements followed by MeasureAll: nothing comes after them, so they count as
         // terminal.
         d.add_measure(0, 0);
         d.add_measure(1, 1);
         d.add_op(OpKind::MeasureAll, {});
       },
       nullptr},
      {"ResetsAtTheStart",
       [](QuantumDAG& d) {
         d.add_op(OpKind::Reset, {0});
         // The barrier on qubit 1 does not count as a gate, so the two resets after it are still
         // accepted.
         d.add_op(OpKind::Barrier, {1});
         d.add_op(OpKind::Reset, {1});
         d.add_op(OpKind::Reset, {1});
         d.add_op(OpKind::H, {1});
         d.add_op(OpKind::Reset, {0});  // qubit 0 saw no gate yet
       },
       nullptr},
      {"GateOnOtherQubitAfterMeasure",
       [](QuantumDAG& d) {
         d.add_measure(0, 0);
         // A measurement blocks later gates only on the measured qubit.
         d.add_op(OpKind::X, {1});
       },
       nullptr},
      {"ResetAfterGate",
       [](QuantumDAG& d) {
         d.add_op(OpKind::X, {1});
         d.add_op(OpKind::Reset, {1});
       },
       "Reset on qubit 1 follows a gate"},
      {"ResetAfterTwoQubitGate",
       [](QuantumDAG& d) {
         // A two-qubit gate counts as a gate on each of its qubits, so the reset on qubit 0 is
         // refused.
         d.add_op(OpKind::CZ, {0, 1});
         d.add_op(OpKind::Reset, {0});
       },
       "Reset on qubit 0 follows a gate"},
      {"GateAfterMeasure",
       [](QuantumDAG& d) {
         d.add_op(OpKind::H, {0});
         d.add_measure(0, 0);
         // The expected message lists the qubits in the order the op gives them, [1, 0].
         d.add_op(OpKind::CNOT, {1, 0});
       },
       "CNOT on qubits [1, 0] follows a measurement of qubit 0"},
      {"GateAfterMeasureAll",
       [](QuantumDAG& d) {
         // MeasureAll measures every qubit, so any later gate is refused.
         d.add_op(OpKind::MeasureAll, {});
         d.add_op(OpKind::H, {1});
       },
       "follows a measurement of qubit 1"},
      {"ConditionedGate",
       [](QuantumDAG& d) {
         const std::uint64_t q[] = {1};
         // A classically conditioned gate is refused even though no measurement precedes it.
         d.add_gate_cond(OpKind::X, q, 0, 1);
       },
       "conditioned on classical bit 0"},
      {"CustomOperation",
       [](QuantumDAG& d) { d.add_op(OpType::custom("mygate", {}), {0, 1}); },
       "Custom operation 'mygate' on qubits [0, 1] has no matrix"},
  };
}

class WholeStateCheck : public ::testing::TestWithParam<CheckCase> {};

// Each case checks the checker and the driver together and requires the same verdict from both.
TEST_P(WholeStateCheck, Verdict) {
  const CheckCase& c = GetParam();
  QuantumDAG dag(2, 2);
  c.build(dag);
  auto verdict = check_whole_state_circuit(dag);
  auto run = simulate_statevector(dag);  // the driver applies the same check
  if (c.refusal == nullptr) {
    // gtest evaluates the streamed message only when the expectation fails, so error() is read
    // only when there is an error.
    EXPECT_TRUE(verdict.has_value()) << verdict.error().message;
    EXPECT_TRUE(run.has_value());
    return;
  }
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error().kind, ErrorKind::Value);
  EXPECT_NE(verdict.error().message.find(c.refusal), std::string::npos) << verdict.error().message;
  ASSERT_FALSE(run.has_value());
  // Identical messages show the driver passes on the checker's error unchanged.
  EXPECT_EQ(run.error().message, verdict.error().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeStateCheck, ::testing::ValuesIn(check_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WholeStateCheck, DynamicRefusalsPointToTheShotRunner) {
  QuantumDAG dag(1, 1);
  dag.add_measure(0, 0);
  dag.add_op(OpKind::H, {0});
  auto verdict = check_whole_state_circuit(dag);
  ASSERT_FALSE(verdict.has_value());
  // A gate after a measurement is refused with a message naming simulate_dynamic.
  EXPECT_NE(verdict.error().message.find("simulate_dynamic"), std::string::npos);
}

TEST(WholeStateCheck, AcceptedCircuitMatchesReference) {
  // Measurements at the end and resets at the start change nothing in a whole-state run.
  QuantumDAG dag(2, 2);
  dag.add_op(OpKind::Reset, {0});
  dag.add_op(OpKind::H, {0});
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_measure(0, 0);
  dag.add_measure(1, 1);
  auto run = simulate_statevector(dag);
  ASSERT_TRUE(run.has_value());
  // 1/sqrt(2): H then CNOT gives amplitude h on indices 0 (|00>) and 3 (|11>) and zero elsewhere.
  const double h = 0.7071067811865475;
  EXPECT_LT(testing::max_diff(*run, std::vector<testing::cd>{h, 0, 0, h}), 1e-15);
}

}  // namespace
}  // namespace kq::sv
