// Records back into circuits: the round trip of random circuits of every kind, and one
// table of single records with what they rebuild into or how they are refused.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/interchange/interchange_limits.h"
#include "kq/ir/interchange/json/json_records.h"
#include "kq/ir/interchange/json/random_circuit.test.h"

namespace kq::json {
namespace {

// Writes a circuit through its records to JSON text. value() throws if writing fails, so a write
// error shows as a test failure rather than as an empty string.
std::string text_of(const QuantumDAG& dag) { return SerializedCircuit::from_dag(dag).to_json().value(); }
std::string outcome(const std::string& text, bool one_pass);

// "ok: ..." with each operation as debug text, qubits, classical bits and condition;
// "ValueError: ..." for a refusal; "stop: ..." when the call stops.
std::string rebuild(const std::string& text) {
  // A read failure is prefixed "read:" so a table row cannot mistake a reading error for a rebuild
  // refusal.
  auto rec = SerializedCircuit::read_json(text);
  if (!rec) return fmt::format("read: {}", rec.error().message);
  // An out-of-range or repeated qubit or classical bit throws InternalFailure from the circuit
  // model instead of returning an error, so it is caught here and reported as "stop:".
  try {
    auto dag = rec->to_dag();
    if (!dag) return fmt::format("ValueError: {}", dag.error().message);
    std::string out = "ok:";
    // Operations are listed in topological order as debug text, "@" and comma-joined qubits, ":"
    // and each classical bit, "?cbit=value" for a condition, and a closing ";". For example, two
    // measurements of qubit 2 give "Measure@2:0; Measure@2:1;".
    for (const DagNode* n : dag->topological_ops()) {
      fmt::format_to(std::back_inserter(out), " {}@{}", n->op.debug_text(), fmt::join(n->qubits, ","));
      for (const auto b : n->clbits) fmt::format_to(std::back_inserter(out), ":{}", b);
      if (n->condition) fmt::format_to(std::back_inserter(out), "?{}={}", n->condition->cbit, n->condition->value);
      out.push_back(';');
    }
    return out;
  } catch (const InternalFailure& e) {
    return fmt::format("stop: {}", e.message());
  }
}

// What reading `text` gives, in a form both readers share: "error: ...", "stop: ..." or
// "ok: " with the circuit's own text. `one_pass` picks read_dag_json over read_json then
// to_dag.
std::string outcome(const std::string& text, bool one_pass) {
  // Both readers can stop with InternalFailure as well as return an error, so the stop is caught
  // here too.
  try {
    // The lambda is called at once so that both arms of the conditional yield the same
    // std::expected type.
    std::expected<QuantumDAG, Error> dag = one_pass ? read_dag_json(text) : [&]() -> std::expected<QuantumDAG, Error> {
      auto rec = SerializedCircuit::read_json(text);
      if (!rec) return std::unexpected(rec.error());
      return rec->to_dag();
    }();
    if (!dag) return fmt::format("error: {}", dag.error().message);
    // A success is shown as the circuit written back to text, so the circuits from the two paths
    // compare as plain strings.
    return fmt::format("ok: {}", text_of(*dag));
  } catch (const InternalFailure& e) {
    return fmt::format("stop: {}", e.message());
  }
}

// Counts, metadata, parameter names and each operation in topological order are compared by
// operation, qubits, classical bits and condition. The size is asserted before indexing so a
// length mismatch cannot read past the shorter list.
void expect_same_circuit(const QuantumDAG& a, const QuantumDAG& b) {
  EXPECT_EQ(a.n_qubits(), b.n_qubits());
  EXPECT_EQ(a.n_cbits(), b.n_cbits());
  EXPECT_EQ(a.name(), b.name());
  EXPECT_EQ(a.target_backend(), b.target_backend());
  EXPECT_EQ(a.optimization_level(), b.optimization_level());
  EXPECT_EQ(a.parameter_names(), b.parameter_names());
  const auto x = a.topological_ops(), y = b.topological_ops();
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i]->op, y[i]->op) << i << ": " << x[i]->op.debug_text() << " vs " << y[i]->op.debug_text();
    EXPECT_EQ(x[i]->qubits, y[i]->qubits) << i;
    EXPECT_EQ(x[i]->clbits, y[i]->clbits) << i;
    EXPECT_EQ(x[i]->condition, y[i]->condition) << i;
  }
}

TEST(JsonRoundTrip, RandomCircuitsComeBackEqualAndTheTextIsAFixedPoint) {
  // The fixed seed makes the 300 random circuits the same on every run, so any failure can be
  // reproduced.
  test::CircuitMaker maker(2104);
  for (int round = 0; round < 300; ++round) {
    // Qubit count, classical bit count and operation count are drawn again each round, so the
    // sizes vary from one round to the next.
    const QuantumDAG dag = maker.make(1 + maker.below(5), maker.below(4), static_cast<int>(maker.below(40)));
    const std::string text = text_of(dag);
    auto rec = SerializedCircuit::read_json(text);
    ASSERT_TRUE(rec.has_value()) << rec.error().message << "\n" << text;
    auto back = rec->to_dag();
    ASSERT_TRUE(back.has_value()) << back.error().message;
    expect_same_circuit(dag, *back);
    // Writing the rebuilt circuit must give the first text again, so write, read and write reach a
    // fixed point.
    ASSERT_EQ(text_of(*back), text);
  }
}

TEST(JsonRebuild, RecordsRebuildOrAreRefused) {
  const struct {
    const char* op;
    std::string result;
  } cases[] = {
      // classic records
      {R"({"name": "CNOT", "qubits": [0, 1], "params": []})", "ok: CNOT@0,1;"},
      {R"({"op_type": "X", "qubits": [2], "classical_bits": [0, 1], "params": []})", "ok: Measure@2:0; Measure@2:1;"},
      {R"({"op_type": "U", "qubits": [0], "params": [0.5]})", "ok: U(Const(0.5), Const(0.0), Const(0.0))@0;"},
      {R"({"op_type": "Rz", "qubits": [0], "params": [1.0], "param_names": ["phi"]})",
       R"(ok: Rz(Variable { name: "phi", id: 0 })@0;)"},
      {R"({"op_type": "Rx", "qubits": [0], "params": [0.5, 9], "param_names": [""]})", "ok: Rx(Const(0.5))@0;"},
      // unknown names come back as Custom; MeasureAll as its kind
      {R"({"op_type": "h", "qubits": [0], "params": [0.5]})", R"(ok: Custom("h", [Const(0.5)])@0;)"},
      {R"({"op_type": "UNITARY", "qubits": [0, 1], "params": []})", R"(ok: Custom("UNITARY", [])@0,1;)"},
      {R"({"op_type": "Input", "qubits": [0], "params": []})", R"(ok: Custom("Input", [])@0;)"},
      {R"({"op_type": "my", "qubits": [1, 0], "params": [1, 2], "param_names": ["", "k"]})",
       R"(ok: Custom("my", [Const(1.0), Variable { name: "k", id: 0 }])@1,0;)"},
      {R"({"op_type": "MeasureAll", "qubits": [0, 2], "params": []})", "ok: MeasureAll@0,2;"},
      // a measurement without classical bits is kept
      {R"({"op_type": "Measure", "qubits": [1], "params": []})", "ok: Measure@1;"},
      // extra keys
      {R"({"op_type": "X", "qubits": [0], "params": [], "condition": {"cbit": 1, "value": 1}})", "ok: X@0?1=1;"},
      {R"({"op_type": "Rx", "qubits": [0], "params": [0], "param_exprs": [{"op": "Sin", "args": [{"var": "t"}]}]})",
       R"(ok: Rx(Expr(Sin(Variable { name: "t", id: 0 })))@0;)"},
      {R"({"op_type": "UNITARY", "qubits": [0], "params": [], "matrix": [[[0, 0], [1, 0]], [[1, 0], [0, 0]]]})",
       "ok: Unitary(Matrix { data: [Complex { re: 0.0, im: 0.0 }, Complex { re: 1.0, im: 0.0 }, Complex { re: 1.0, "
       "im: 0.0 }, Complex { re: 0.0, im: 0.0 }], rows: 2, cols: 2 })@0;"},
      // refusals
      {R"({"op_type": "X", "qubits": [], "classical_bits": [0], "params": []})",
       R"(ValueError: instruction 0 ("X"): classical bits but no qubit to measure)"},
      {R"({"op_type": "CNOT", "qubits": [0], "params": []})", "ValueError: Gate CNOT expects 2 qubits, got 1"},
      {R"({"op_type": "H", "qubits": [], "params": []})", "ValueError: Gate H expects 1 qubit, got 0"},
      {R"({"op_type": "Measure", "qubits": [0, 1], "params": []})", "ValueError: Gate Measure expects 1 qubit, got 2"},
      {R"({"op_type": "UNITARY", "qubits": [0], "params": [], "matrix": [[[1, 0]]]})",
       R"(ValueError: instruction 0 ("UNITARY"): "matrix" has 1 rows, a UNITARY on 1 qubit needs 2)"},
      {R"({"op_type": "UNITARY", "qubits": [0], "params": [], "matrix": [[[1, 0], [0, 0]], [[0, 0]]]})",
       R"(ValueError: instruction 0 ("UNITARY"): "matrix" row 1 has 1 entries, expected 2)"},
      // the circuit model's own stops
      {R"({"op_type": "CNOT", "qubits": [0, 3], "params": []})", "stop: Qubit 3 out of range (circuit has 3 qubits)"},
      {R"({"op_type": "CNOT", "qubits": [1, 1], "params": []})", "stop: Duplicate qubit index 1 in gate CNOT"},
      {R"({"op_type": "Measure", "qubits": [0], "classical_bits": [2], "params": []})",
       "stop: Classical bit 2 out of range"},
      {R"({"op_type": "X", "qubits": [0], "params": [], "condition": {"cbit": 5, "value": 1}})",
       "stop: Classical bit 5 out of range"},
  };
  for (const auto& c : cases) {
    // The circuit has 3 qubits and 2 classical bits, so qubit 3 and classical bits 2 and 5 in the
    // rows fall out of range and stop.
    const std::string text = std::string(R"({"n_qubits": 3, "n_cbits": 2, "instructions": [)") + c.op + "]}";
    EXPECT_EQ(rebuild(text), c.result) << c.op;
    // Besides the expected result, the one-pass reader must agree with reading followed by to_dag
    // on every row.
    EXPECT_EQ(outcome(text, true), outcome(text, false)) << c.op;
  }
}

// The one-pass reader builds while it reads, so whatever comes first in the text must not
// change which failure is reported: an error in the text beats a refused or stopped
// record before it, the counts beat the records, the first bad record beats later ones.
TEST(JsonRebuild, OnePassReaderReportsWhatTheTwoStepsReport) {
  // CNOT on one qubit is refused with a value error. H on qubit 7 stops, since no circuit here has
  // more than 2 qubits. The Rz record rebuilds.
  const std::string refused = R"({"op_type": "CNOT", "qubits": [0], "params": []})";
  const std::string stopped = R"({"op_type": "H", "qubits": [7], "params": []})";
  const std::string good = R"({"op_type": "Rz", "qubits": [1], "params": [0.1], "param_names": ["t"]})";
  // The refused record comes before the stopped one, so the refusal is what must be reported.
  const std::string ops = "[" + good + ", " + refused + ", " + stopped + "]";
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {R"({"n_qubits": 2, "n_cbits": 0, "instructions": [)" + good + ", " + refused + R"(], "x": })",
       "error: expected value at line 1 column 177"},
      {R"({"n_qubits": 2, "n_cbits": 0, "instructions": [)" + stopped + R"(], "n_qubits": 1})",
       "error: duplicate field `n_qubits` at line 1 column 106"},
      {R"({"n_qubits": 2, "n_cbits": 1048577, "instructions": )" + ops + "}",
       "error: n_cbits = 1048577 exceeds the limit of 1048576 for circuit files"},
      {R"({"n_qubits": 2, "n_cbits": 0, "instructions": )" + ops + "}",
       "error: Gate CNOT expects 2 qubits, got 1"},
      {"[2, 0, [" + good + ", " + stopped + ", " + refused + "]]", "stop: Qubit 7 out of range (circuit has 2 qubits)"},
      // counts after the records: kept and rebuilt at the end
      {R"({"instructions": [)" + good + R"(], "n_cbits": 0, "n_qubits": 2, "metadata": {"name": "c"}})", ""},
      {R"({"n_cbits": 0, "instructions": )" + ops + R"(, "n_qubits": 2})", "error: Gate CNOT expects 2 qubits, got 1"},
  };
  // An empty expected result means the row checks only that the two paths agree.
  for (const auto& c : cases) {
    const std::string one_pass = outcome(c.text, true);
    EXPECT_EQ(one_pass, outcome(c.text, false)) << c.text;
    if (!c.result.empty()) {
      EXPECT_EQ(one_pass, c.result) << c.text;
    }
  }
  // Row 5 gives its counts and metadata after the records, and the name "c" must still reach the
  // circuit.
  EXPECT_EQ(read_dag_json(cases[5].text).value().name(), "c");
}

TEST(JsonRebuild, MetadataAndCounts) {
  // "gates" with an empty list and no metadata gives no operations, no name, no backend and level
  // 0.
  auto rec = SerializedCircuit::read_json(R"({"n_qubits": 2, "n_cbits": 1, "gates": []})");
  ASSERT_TRUE(rec.has_value());
  const QuantumDAG dag = rec->to_dag().value();
  EXPECT_EQ(dag.gate_count(), 0u);
  EXPECT_FALSE(dag.name().has_value());
  EXPECT_FALSE(dag.target_backend().has_value());
  EXPECT_EQ(dag.optimization_level(), 0);

  // Each pass sets one count to kMaxInterchangeCount + 1, and the message must name that field.
  // The pair 1048577 and 1048576 in the message puts the limit at 1048576.
  for (const char* field : {"n_qubits", "n_cbits"}) {
    SerializedCircuit big;
    (std::string(field) == "n_qubits" ? big.n_qubits : big.n_cbits) = kMaxInterchangeCount + 1;
    EXPECT_EQ(big.to_dag().error().message, std::string(field) + " = 1048577 exceeds the limit of 1048576 for circuit files");
  }
  // A count exactly at the limit is accepted and kept.
  SerializedCircuit widest;
  widest.n_cbits = kMaxInterchangeCount;
  EXPECT_EQ(widest.to_dag().value().n_cbits(), kMaxInterchangeCount);
}

}  // namespace
}  // namespace kq::json
