/*
 * Checks to_qasm3 and positional_number_text by comparing whole output strings, so any change of
 * spacing, order or spelling shows here. The cases cover number formatting, the declarations, one
 * statement per operation kind including renamed and modified kinds, and a gate definition emitted
 * once before its first use. They also cover one-bit conditions, MeasureAll with and without a
 * condition, and the refusals: Custom, Unitary, too few classical bits, and an unbound parameter,
 * which stops the call instead of returning an error.
 */
#include "kq/ir/interchange/qasm/qasm_writer.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <gtest/gtest.h>

#include "kq/ir/base/stop_message.test.h"

namespace kq {
namespace {

// Every program begins with these two lines.
constexpr std::string_view kHeader = "OPENQASM 3.0;\ninclude \"stdgates.inc\";\n";

// The form stays positional even at the extremes: 1.5e20 is spelled out in full and 1e-7 keeps its
// leading zeros. Whole numbers carry no decimal point, and negative zero keeps its sign.
TEST(Qasm3Writer, PositionalNumberText) {
  const struct {
    double x;
    const char* want;
  } cases[] = {
      {0.1, "0.1"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1.0, "1"},
      {-2.0, "-2"},
      {1e-7, "0.0000001"},
      {1.5e20, "150000000000000000000"},
      {std::numbers::pi / 2, "1.5707963267948966"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(positional_number_text(c.x), c.want) << c.want;
  // The smallest subnormal is hundreds of characters long in positional form, so the test reads
  // the text back instead of spelling it out.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::string text = positional_number_text(tiny);
  double back = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  EXPECT_EQ(back, tiny) << text;
}

// With zero classical bits the bit declaration is left out; the blank line after the declarations
// is always there.
TEST(Qasm3Writer, HeaderAndDeclarations) {
  EXPECT_EQ(*to_qasm3(QuantumDAG(2, 0)), std::string(kHeader) + "qubit[2] q;\n\n");
  EXPECT_EQ(*to_qasm3(QuantumDAG(2, 2)), std::string(kHeader) + "qubit[2] q;\nbit[2] c;\n\n");
}

TEST(Qasm3Writer, OneStatementPerOperation) {
  QuantumDAG dag(3, 2);
  dag.add_op(OpKind::H, {0});
  // SXdg is written as the inverse modifier applied to sx.
  dag.add_op(OpKind::SXdg, {1});
  dag.add_op(OpType(OpKind::Rx, {0.1}), {2});
  // R1 shares the p spelling.
  dag.add_op(OpType(OpKind::R1, {1.0}), {0});
  dag.add_op(OpType(OpKind::U, {1.0, 2.0, -0.5}), {1});
  dag.add_op(OpKind::CNOT, {0, 1});
  // Cu is written as a controlled built-in U, with the control first.
  dag.add_op(OpType(OpKind::Cu, {1.0, 2.0, 3.0}), {2, 0});
  dag.add_op(OpKind::CCX, {2, 0, 1});
  // With two Rzz operations, the rzz definition appears once, just before the first of them.
  dag.add_op(OpType(OpKind::Rzz, {0.5}), {0, 2});
  dag.add_op(OpType(OpKind::Rzz, {0.25}), {1, 2});
  dag.add_op(OpKind::Barrier, {0, 2});
  // The expected text shows the argument order: qubit 0 is measured into classical bit 1.
  dag.add_measure(0, 1);
  const std::uint64_t x_on[] = {2};
  // X on qubit 2, guarded by classical bit 1 holding 1, is written with the bare bit as its
  // condition.
  dag.add_gate_cond(OpKind::X, x_on, 1, 1);
  dag.add_op(OpKind::Reset, {1});
  EXPECT_EQ(*to_qasm3(dag), std::string(kHeader) +
                                "qubit[3] q;\nbit[2] c;\n\n"
                                "h q[0];\n"
                                "inv @ sx q[1];\n"
                                "rx(0.1) q[2];\n"
                                "p(1) q[0];\n"
                                "U(1, 2, -0.5) q[1];\n"
                                "cx q[0], q[1];\n"
                                "ctrl @ U(1, 2, 3) q[2], q[0];\n"
                                "ccx q[2], q[0], q[1];\n"
                                "gate rzz(theta) a, b { cx a, b; rz(theta) b; cx a, b; }\n"
                                "rzz(0.5) q[0], q[2];\n"
                                "rzz(0.25) q[1], q[2];\n"
                                "barrier q[0], q[2];\n"
                                "c[1] = measure q[0];\n"
                                "if (c[1]) x q[2];\n"
                                "reset q[1];\n");
}

// A bit is the condition itself; a value no bit holds keeps its comparison.
TEST(Qasm3Writer, ConditionsOnOneBit) {
  // Values 1, 0 and 2 on bit 1 pick the three condition forms.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1, "if (c[1]) x q[0];\n"}, {0, "if (!c[1]) x q[0];\n"}, {2, "if (c[1] == 2) x q[0];\n"}};
  for (const auto& [value, line] : cases) {
    QuantumDAG dag(1, 2);
    const std::uint64_t on[] = {0};
    dag.add_gate_cond(OpKind::X, on, 1, value);
    EXPECT_EQ(*to_qasm3(dag), std::string(kHeader) + "qubit[1] q;\nbit[2] c;\n\n" + line) << value;
  }
}

TEST(Qasm3Writer, MeasureAllIsOneMeasurementPerQubit) {
  QuantumDAG dag(2, 2);
  dag.add_op(OpKind::MeasureAll, std::span<const std::uint64_t>{});
  const std::span<const std::uint64_t> none;
  // A MeasureAll with no qubit operands, guarded by bit 0 holding 1, becomes an indented block.
  dag.add_gate_cond(OpKind::MeasureAll, none, 0, 1);
  EXPECT_EQ(*to_qasm3(dag), std::string(kHeader) +
                                "qubit[2] q;\nbit[2] c;\n\n"
                                "c[0] = measure q[0];\nc[1] = measure q[1];\n"
                                "if (c[0]) {\n  c[0] = measure q[0];\n  c[1] = measure q[1];\n}\n");
  // Two qubits but only one classical bit is refused, and the message gives both counts.
  QuantumDAG short_of_bits(2, 1);
  short_of_bits.add_op(OpKind::MeasureAll, none);
  EXPECT_EQ(to_qasm3(short_of_bits).error().message, "Cannot write MeasureAll as OpenQASM 3 with 1 classical bits for 2 qubits");
}

TEST(Qasm3Writer, RefusesWhatOpenQasmCannotSay) {
  QuantumDAG custom(1, 0);
  custom.add_op(OpType::custom("foo", {}), {0});
  EXPECT_EQ(to_qasm3(custom).error().message, "Cannot write the Custom operation 'foo' as OpenQASM 3");
  QuantumDAG unitary(1, 0);
  unitary.add_op(OpType::unitary(Matrix::Identity(2, 2)), {0});
  EXPECT_EQ(to_qasm3(unitary).error().message, "Cannot write a Unitary operation as OpenQASM 3");
  QuantumDAG unbound(2, 0);
  unbound.add_op(OpType(OpKind::CP, {ParamExpr::variable("theta")}), {0, 1});
  // An unbound parameter stops the call instead of returning an error value, so the message is
  // caught from the stop.
  EXPECT_EQ(test::stop_message([&] { (void)to_qasm3(unbound); }),
            "Cannot evaluate unbound variable 'theta'. Call dag.bind() first.");
  // After binding, the same circuit is written; the bit declaration is absent because there are no
  // classical bits.
  EXPECT_EQ(*to_qasm3(unbound.bind({{"theta", 0.5}})), std::string(kHeader) + "qubit[2] q;\n\ncp(0.5) q[0], q[1];\n");
}

}  // namespace
}  // namespace kq
