// The reader: accepted shapes of each record, and one table of malformed texts with their
// exact messages and positions.
#include <gtest/gtest.h>

#include "kq/ir/interchange/json/json_records.h"

namespace kq::json {
namespace {

// Shared opening of a circuit object with one qubit and no classical bits, left open after a comma
// so each case adds its own instruction key and closing brace. It is 30 characters long, so every
// column in the cases that use it counts those 30 first.
const std::string kHead = R"({"n_qubits": 1, "n_cbits": 0, )";

// Reads text that must succeed and returns the circuit. On failure it records a non-fatal failure
// showing the text and the reader's message, then returns a default circuit so later checks still
// run. The streamed message, and with it r.error(), is evaluated only when the check fails, which
// is when there is an error to read.
SerializedCircuit read_ok(const std::string& text) {
  auto r = SerializedCircuit::read_json(text);
  EXPECT_TRUE(r.has_value()) << text << "\n -> " << r.error().message;
  return r.value_or(SerializedCircuit{});
}

TEST(JsonReader, MalformedTextsGiveExactMessages) {
  // Prefix of an Rx record with one parameter, left open so a case can append its "param_exprs"
  // key and close the record, the list and the circuit.
  const std::string op = kHead + R"("instructions": [{"op_type": "Rx", "qubits": [0], "params": [0], )";
  // The object opens one level and the 127 brackets open 127 more, one past what the reader takes.
  // `{"x": ` is 6 characters, so the 127th bracket sits at column 6 + 127 = 133, the position the
  // expected message names.
  const std::string nested = "{\"x\": " + std::string(127, '[') + std::string(127, ']') + "}";
  // Each row pairs a text with the reader's full message, including its line and column, so a
  // change in wording or in position tracking fails here.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      // record shapes
      {"5", "invalid type: integer `5`, expected struct SerializedCircuit at line 1 column 1"},
      {"null", "invalid type: null, expected struct SerializedCircuit at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `n_qubits` at line 1 column 2"},
      {R"({"n_qubits": 1})", "missing field `n_cbits` at line 1 column 15"},
      {R"({"n_qubits": 1, "n_qubits": 2})", "duplicate field `n_qubits` at line 1 column 27"},
      {kHead + R"("instructions": [], "gates": []})", "duplicate field `instructions` at line 1 column 58"},
      {kHead + R"("instructions": [{"op_type": "H", "name": "X", "qubits": [0], "params": []}]})",
       "duplicate field `op_type` at line 1 column 71"},
      {"[]", "invalid length 0, expected struct SerializedCircuit with 5 elements at line 1 column 2"},
      {"[1, 0, [], [], [], 3]", "trailing characters at line 1 column 20"},
      {kHead + R"("instructions": [["H", [0]]]})",
       "invalid length 3, expected struct SerializedOp with 5 elements at line 1 column 58"},
      {kHead + R"("instructions": [7]})", "invalid type: integer `7`, expected struct SerializedOp at line 1 column 49"},
      {kHead + R"("instructions": 5})", "invalid type: integer `5`, expected a sequence at line 1 column 48"},
      {kHead + R"("instructions": [], "metadata": 5})",
       "invalid type: integer `5`, expected struct SerializedMetadata at line 1 column 64"},
      {"{\n  \"n_qubits\": 1,\n  \"n_cbits\": 0,\n  \"instructions\": [\n    {\n      \"op_type\": \"H\",\n"
       "      \"qubits\": [0]\n    }\n  ]\n}",
       "missing field `params` at line 9 column 0"},
      // field values
      {R"({"n_qubits": "2", "n_cbits": 0})", "invalid type: string \"2\", expected u64 at line 1 column 17"},
      {R"({"n_qubits": -1, "n_cbits": 0})", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
      {R"({"n_qubits": 1.5, "n_cbits": 0})", "invalid type: floating point `1.5`, expected u64 at line 1 column 17"},
      {R"({"n_qubits": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 34"},
      {kHead + R"("instructions": [{"op_type": "Rx", "qubits": [0], "params": [null]}]})",
       "invalid type: null, expected f64 at line 1 column 96"},
      {kHead + R"("instructions": [], "metadata": {"optimization_level": 256}})",
       "invalid value: integer `256`, expected u8 at line 1 column 89"},
      {kHead + R"("instructions": [], "metadata": {"name": "\udc00"}})",
       "lone leading surrogate in hex escape at line 1 column 78"},
      // extra keys
      {op + R"("param_exprs": [{"op": "Pow", "args": [1, 2]}]}]})",
       "unknown variant `Pow`, expected one of `Add`, `Sub`, `Mul`, `Div`, `Neg`, `Sin`, `Cos`, `Exp` at line 1 "
       "column 124"},
      {op + R"("param_exprs": [{"op": "Sin", "args": [1, 2]}]}]})",
       "invalid length 2, expected 1 operand at line 1 column 141"},
      {kHead + R"("instructions": [{"op_type": "U", "qubits": [0], "params": [0], "matrix": [[[1, 0, 2]]]}]})",
       "trailing characters at line 1 column 114"},
      {kHead + R"("instructions": [{"op_type": "U", "qubits": [0], "params": [0], "condition": {"cbit": 0}}]})",
       "missing field `value` at line 1 column 119"},
      // token level
      {R"({"n_qubits" 1})", "expected `:` at line 1 column 13"},
      {R"({"n_qubits": 1,})", "trailing comma at line 1 column 16"},
      {R"({"n_qubits": 01})", "invalid number at line 1 column 15"},
      {R"({"n_qubits": 1)", "EOF while parsing an object at line 1 column 14"},
      {R"({1: 2})", "key must be a string at line 1 column 2"},
      {R"({"n_qubits": "\x"})", "invalid escape at line 1 column 16"},
      {"{\"n_qubits\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 16"},
      {R"({"n_qubits": 1e999})", "number out of range at line 1 column 18"},
      {R"({"x": [1,]})", "expected value at line 1 column 10"},
      {R"({"x": tru})", "expected ident at line 1 column 10"},
      {kHead + R"("instructions": []} x)", "trailing characters at line 1 column 51"},
      {nested, "recursion limit exceeded at line 1 column 133"},
  };
  // ASSERT_FALSE ends the test at the first text that parses, because r.error() would have no
  // error to give for it. EXPECT_EQ lets every other mismatch show in one run.
  for (const auto& c : cases) {
    const auto r = SerializedCircuit::read_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

// Both the object and array spellings of circuits and records, "gates" and "name" read as second
// keys for "instructions" and "op_type", and unknown keys skipped whatever value they hold.
TEST(JsonReader, ObjectAndArrayFormsWithSecondKeysAndSkippedKeys) {
  // The "label" keys, on the circuit and on a record, carry every kind of JSON value, nested
  // containers included, and are skipped. "n_cbits" comes before "n_qubits", so object keys may
  // appear in any order. The array records give the name first and qubits second, and the Rz
  // record puts params fourth and param names fifth. The H record has only four elements and is
  // still accepted.
  const SerializedCircuit c = read_ok(
      R"({"label": [true, false, null, -0.5e-3, "\u00e9\"", {"a": [{}, []]}], "n_cbits": 1, "n_qubits": 2, )"
      R"("gates": [{"name": "CNOT", "qubits": [0, 1], "params": [], "label": {"x": 1}},)"
      R"( ["H", [0], [], []], ["Rz", [1], [], [1], ["phi"]]], "parameters": ["phi"]})");
  EXPECT_EQ(c.n_qubits, 2u);
  EXPECT_EQ(c.n_cbits, 1u);
  ASSERT_EQ(c.instructions.size(), 3u);
  EXPECT_EQ(c.instructions[0].op_type, "CNOT");
  EXPECT_EQ(c.instructions[0].qubits, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(c.instructions[1].op_type, "H");
  // The integer 1 in the params list is read as the double 1.0.
  EXPECT_EQ(c.instructions[2].params, std::vector<double>{1.0});
  EXPECT_EQ(c.instructions[2].param_names, std::vector<std::string>{"phi"});
  // No "metadata" key leaves the name empty and the optimization level at 0.
  EXPECT_FALSE(c.metadata.name.has_value());
  EXPECT_EQ(c.metadata.optimization_level, 0);
  EXPECT_EQ(c.parameters, std::vector<std::string>{"phi"});

  // Array form of a circuit, with qubit count, classical bit count, instructions, then metadata as
  // an array of name, target backend and optimization level. The whitespace after the closing
  // bracket is allowed because only other characters count as trailing. The escaped surrogate pair
  // is joined into a single four-byte UTF-8 sequence.
  const SerializedCircuit m = read_ok(
      R"([3, 0, [], ["bell \ud83d\ude00\n", null, 7]])"
      "\n\t ");
  EXPECT_EQ(m.metadata.name, "bell \xf0\x9f\x98\x80\n");
  EXPECT_FALSE(m.metadata.target_backend.has_value());
  EXPECT_EQ(m.metadata.optimization_level, 7);

  // 126 levels inside the circuit object are the most the reader takes.
  read_ok(R"({"n_qubits": 1, "n_cbits": 0, "gates": [], "x": )" + std::string(126, '[') + std::string(126, ']') + "}");
}

// Condition, parameter expressions and matrix records, each checked after reading.
TEST(JsonReader, ExtraKeysAreRead) {
  // Here the condition is given as an array rather than an object. The parameter expression nests
  // a variable leaf and a bare-number leaf under Mul and Neg, and each matrix entry is a [real,
  // imaginary] pair.
  const SerializedCircuit c = read_ok(kHead + R"("instructions": [{"op_type": "Rz", "qubits": [0], "params": [0.0],)"
                                              R"( "condition": [0, 1], "param_exprs": [{"op": "Mul", "args": [)"
                                              R"({"var": "t"}, {"op": "Neg", "args": [2]}]}], "matrix": [[[1, -2]]]}]})");
  const SerializedOp& op = c.instructions.at(0);
  ASSERT_TRUE(op.condition.has_value());
  // The second element of the condition array is read as its value.
  EXPECT_EQ(op.condition->value, 1u);
  ASSERT_EQ(op.param_exprs.size(), 1u);
  // {"var": "t"} becomes a variable with id 0, and the bare 2 becomes a constant leaf under the
  // unary Neg.
  EXPECT_EQ(*op.param_exprs[0], ParamExpr(ExprNode::binary(ExprOp::Mul, ParamExpr::variable("t", 0),
                                                            ParamExpr(ExprNode::unary(ExprOp::Neg, ParamExpr(2.0))))));
  ASSERT_TRUE(op.matrix.has_value());
  // The pair [1, -2] becomes the complex number 1 - 2i.
  EXPECT_EQ(op.matrix->at(0).at(0), Complex(1.0, -2.0));
}

}  // namespace
}  // namespace kq::json
