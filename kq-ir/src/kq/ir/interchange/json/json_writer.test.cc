// The writer against a reference built only from the layout rules: a tiny JSON value type
// with its own pretty printer and its own number text (shortest %.*e that reads back).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/ir/interchange/interchange_limits.h"
#include "kq/ir/interchange/json/json_number.h"
#include "kq/ir/interchange/json/json_records.h"

namespace kq::json {
namespace {

// ---- the reference ----

std::string ref_number(double x) {
  // Non-finite values give null as in the writer; the sign is taken with signbit so -0.0 gives
  // "-0.0", and zero returns before any formatting.
  if (!std::isfinite(x)) return "null";
  std::string sign = std::signbit(x) ? "-" : "";
  x = std::fabs(x);
  if (x == 0.0) return sign + "0.0";
  char buf[64];
  // Tries 0 to 16 digits after the point and keeps the first %e text that strtod reads back
  // exactly; at worst the loop ends at p = 16, seventeen significant digits. For 0.1, p = 0
  // already gives 1e-01.
  for (int p = 0; p < 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p, x);
    if (std::strtod(buf, nullptr) == x) break;
  }
  std::string s(buf);
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Outside exponents -5 to 15 the text is scientific with no plus sign or padding: 1e-6 gives
  // "1e-6", 1.5e300 gives "1.5e300".
  const int exp10 = std::atoi(s.c_str() + e + 1);
  if (exp10 < -5 || exp10 > 15) {
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) m += "." + digits.substr(1);
    return sign + m + "e" + std::to_string(exp10);
  }
  // 1.5e-5 has digits "15" and exponent -5, so four zeros follow the point: "0.000015".
  if (exp10 < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
  // whole is the count of digits before the point. 1e15 has digits "1" and whole 16, so fifteen
  // zeros and ".0" are added; 123.456 has digits "123456" and whole 3, giving "123.456".
  const auto whole = static_cast<std::size_t>(exp10) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// A minimal JSON tree: form selects which member holds the value, and a scalar keeps its final
// text, already quoted or formatted.
struct J {
  std::string scalar;  // the text of a scalar
  std::vector<J> items;
  std::vector<std::pair<std::string, J>> members;
  enum { Scalar, Array, Object } form = Scalar;
};

J scalar(std::string text) {
  J j;
  j.scalar = std::move(text);
  return j;
}
J num(double x) { return scalar(ref_number(x)); }
J integer(std::uint64_t v) { return scalar(std::to_string(v)); }
J null() { return scalar("null"); }
J str(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += ch;
    }
  }
  return scalar(out + "\"");
}
J arr(std::vector<J> items) {
  J j;
  j.form = J::Array;
  j.items = std::move(items);
  return j;
}
J obj(std::vector<std::pair<std::string, J>> members) {
  J j;
  j.form = J::Object;
  j.members = std::move(members);
  return j;
}

// Each member or item goes on its own line two spaces deeper than its container, and an empty
// array is []; none of this shares code with Writer.
std::string pretty(const J& j, int level = 0) {
  const std::string pad(static_cast<std::size_t>(2 * (level + 1)), ' ');
  const std::string end_pad(static_cast<std::size_t>(2 * level), ' ');
  if (j.form == J::Scalar) return j.scalar;
  std::string out;
  if (j.form == J::Array) {
    if (j.items.empty()) return "[]";
    out = "[\n";
    for (std::size_t i = 0; i < j.items.size(); ++i) {
      out += pad + pretty(j.items[i], level + 1) + (i + 1 < j.items.size() ? ",\n" : "\n");
    }
    return out + end_pad + "]";
  }
  out = "{\n";
  for (std::size_t i = 0; i < j.members.size(); ++i) {
    out += pad + "\"" + j.members[i].first + "\": " + pretty(j.members[i].second, level + 1) +
           (i + 1 < j.members.size() ? ",\n" : "\n");
  }
  return out + end_pad + "}";
}

// The reference text of a plain circuit (no condition, expression or matrix).
std::string reference_text(const QuantumDAG& dag) {
  std::vector<J> ops;
  for (const DagNode* n : dag.topological_ops()) {
    std::vector<J> qubits, bits, params, names;
    for (auto q : n->qubits) qubits.push_back(integer(q));
    for (auto b : n->clbits) bits.push_back(integer(b));
    for (const ParamExpr& p : n->op.params()) {
      params.push_back(p.is_variable() ? num(0.0) : num(p.is_const().value_or(0.0)));
      names.push_back(str(p.is_variable() ? p.variable().name : ""));
    }
    ops.push_back(obj({{"op_type", str(n->op.name())},
                       {"qubits", arr(qubits)},
                       {"classical_bits", arr(bits)},
                       {"params", arr(params)},
                       {"param_names", arr(names)}}));
  }
  std::vector<J> names;
  for (const std::string& s : dag.parameter_names()) names.push_back(str(s));
  const auto opt = [](const std::optional<std::string>& s) { return s ? str(*s) : null(); };
  return pretty(obj({{"n_qubits", integer(dag.n_qubits())},
                     {"n_cbits", integer(dag.n_cbits())},
                     {"instructions", arr(ops)},
                     {"metadata", obj({{"name", opt(dag.name())},
                                       {"target_backend", opt(dag.target_backend())},
                                       {"optimization_level", integer(dag.optimization_level())}})},
                     {"parameters", arr(names)}}));
}

// Besides returning the text, checks that to_json succeeded and that write_dag_json gives
// identical text; a refusal yields an empty string.
std::string text_of(const QuantumDAG& dag) {
  auto t = SerializedCircuit::from_dag(dag).to_json();
  EXPECT_TRUE(t.has_value()) << t.error().message;
  // Written a record at a time, the text is the same.
  EXPECT_EQ(write_dag_json(dag).value_or("<refused>"), t.value_or(""));
  return t.value_or("");
}

ParamExpr var(const char* name) { return ParamExpr::variable(name, 0); }

// ---- tests ----

TEST(JsonNumber, TextsAtTheSwitchPoints) {
  // The cases straddle each switch: 1e-5 stays plain while 1e-6 turns scientific, and 1e15 stays
  // plain while 1e16 turns scientific. 5e-324 is the smallest subnormal and max the largest finite
  // double.
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-2.0, "-2.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1.2345e15, "1234500000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-1.25e-7, "-1.25e-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_string(c.x), c.text) << c.text;
}

TEST(JsonNumber, AgreesWithTheReferenceOnRandomBitPatterns) {
  std::mt19937_64 rng(103);
  for (int i = 0; i < 30000; ++i) {
    double x = 0.0;
    const std::uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    // Every odd draw keeps the mantissa, since fabs(x) over 2^ilogb(x) lies in [1, 2), and moves
    // it to a binary exponent from -60 to 59, about 1e-18 to 1e18, so many values land near the
    // 1e-5 and 1e15 switch points.
    if (i % 2) x = std::ldexp(std::fabs(x) / std::ldexp(1.0, std::ilogb(x)), static_cast<int>(rng() % 120) - 60);
    ASSERT_EQ(number_string(x), ref_number(x)) << std::hexfloat << x;
  }
}

// An empty instructions array stays on its key's line, absent metadata texts are null, and there
// is no final line feed.
TEST(JsonWriter, EmptyCircuitLayout) {
  EXPECT_EQ(text_of(QuantumDAG(2, 0)),
            "{\n"
            "  \"n_qubits\": 2,\n"
            "  \"n_cbits\": 0,\n"
            "  \"instructions\": [],\n"
            "  \"metadata\": {\n"
            "    \"name\": null,\n"
            "    \"target_backend\": null,\n"
            "    \"optimization_level\": 0\n"
            "  },\n"
            "  \"parameters\": []\n"
            "}");
}

// The operation object sits at four spaces inside instructions, its keys at six and the qubit
// index at eight; empty arrays stay on one line.
TEST(JsonWriter, OneGateLayout) {
  QuantumDAG dag(1, 0);
  dag.add_op(OpKind::H, {0});
  const std::string t = text_of(dag);
  EXPECT_NE(t.find("    {\n"
                   "      \"op_type\": \"H\",\n"
                   "      \"qubits\": [\n"
                   "        0\n"
                   "      ],\n"
                   "      \"classical_bits\": [],\n"
                   "      \"params\": [],\n"
                   "      \"param_names\": []\n"
                   "    }\n"),
            std::string::npos)
      << t;
}

// Every kind the model builds, with symbols, metadata and texts that need escapes: byte for byte equal to the reference.
TEST(JsonWriter, PlainCircuitsMatchTheReference) {
  QuantumDAG dag(3, 2);
  // Each fixed-arity catalogue kind other than Input and Output is added once; qubits (q + 1) % 3
  // give 1, 2, 0, so up to three are distinct. One-parameter kinds get a constant of 0.1 times the
  // kind's value, other parameterised kinds theta, 0.25, theta.
  for (const GateInfo& g : gate_catalogue()) {
    if (!g.fixed_arity || g.kind == OpKind::Input || g.kind == OpKind::Output) continue;
    std::vector<std::uint64_t> qs;
    for (std::uint64_t q = 0; q < g.arity; ++q) qs.push_back((q + 1) % 3);
    if (g.n_params == 0) {
      dag.add_op(g.kind, qs);
    } else if (g.n_params == 1) {
      dag.add_op(OpType(g.kind, {ParamExpr(0.1 * static_cast<double>(g.kind))}), qs);
    } else {
      dag.add_op(OpType(g.kind, {var("theta"), ParamExpr(0.25), var("theta")}), qs);
    }
  }
  dag.add_op(OpType(OpKind::Rx, {var("theta")}), {0});
  // 1e-7 and -3e20 lie outside the plain range and are written in scientific form.
  dag.add_op(OpType(OpKind::P, {ParamExpr(1e-7)}), {2});
  dag.add_op(OpType(OpKind::P, {ParamExpr(-3e20)}), {2});
  dag.add_op(OpKind::Barrier, {0, 2});
  dag.add_op(OpKind::Barrier, std::span<const std::uint64_t>{});
  dag.add_op(OpKind::MeasureAll, {1, 0});
  // The Custom name needs escapes for a quote, a line feed and byte 0x01, and the symbol name a
  // doubled backslash; the circuit name mixes a multibyte UTF-8 letter with a tab.
  dag.add_op(OpType::custom("my \"gate\"\n\x01", {ParamExpr(1.0), var("w\\x")}), {2, 0});
  dag.add_measure(1, 0);
  dag.add_measure(2, 1);
  dag.set_name("bell \xc3\xa9\t");
  dag.set_optimization_level(255);
  EXPECT_EQ(text_of(dag), reference_text(dag));

  dag.set_target_backend("cpu");
  dag.set_name(std::nullopt);
  EXPECT_EQ(text_of(dag), reference_text(dag));
}

TEST(JsonWriter, SymbolsAndExpressionsUseTheClassicEncoding) {
  QuantumDAG dag(1, 0);
  dag.add_op(OpType(OpKind::U, {var("theta"), ParamExpr(0.25), var("theta")}), {0});
  const std::string t = text_of(dag);
  // Each symbol occurrence is 0.0 with its name, the constant 0.25 has an empty name, and the
  // registry lists theta once.
  EXPECT_NE(t.find("\"params\": [\n        0.0,\n        0.25,\n        0.0\n      ]"), std::string::npos) << t;
  EXPECT_NE(t.find("\"param_names\": [\n        \"theta\",\n        \"\",\n        \"theta\"\n      ]"),
            std::string::npos);
  EXPECT_NE(t.find("\"parameters\": [\n    \"theta\"\n  ]\n}"), std::string::npos);
}

TEST(JsonWriter, ExpressionsKeepTheirValueOrZeroInTheClassicKeys) {
  // Records made straight from nodes: a tree with a symbol has value 0.0, a numeric tree its value
  // 0.75, both with an empty name, and the numeric tree is still kept whole in param_exprs.
  const SerializedOp with_symbol = SerializedOp::from_node(DagNode(
      OpType(OpKind::Rz, {ParamExpr(ExprNode::binary(ExprOp::Mul, var("phi"), ParamExpr(2.0)))}), std::vector<std::uint64_t>{0}));
  EXPECT_EQ(with_symbol.params, std::vector<double>{0.0});
  EXPECT_EQ(with_symbol.param_names, std::vector<std::string>{""});
  const SerializedOp numeric = SerializedOp::from_node(DagNode(
      OpType(OpKind::Ry, {ParamExpr(ExprNode::binary(ExprOp::Add, ParamExpr(0.5), ParamExpr(0.25)))}),
      std::vector<std::uint64_t>{0}));
  EXPECT_EQ(numeric.params, std::vector<double>{0.75});
  EXPECT_EQ(numeric.param_names, std::vector<std::string>{""});
  ASSERT_EQ(numeric.param_exprs.size(), 1u);
  EXPECT_EQ(*numeric.param_exprs[0], ParamExpr(ExprNode::binary(ExprOp::Add, ParamExpr(0.5), ParamExpr(0.25))));
}

// NaN and negative infinity are both written null, by the writer and by the reference.
TEST(JsonWriter, NonFiniteValuesAreNull) {
  QuantumDAG dag(1, 0);
  dag.add_op(OpType(OpKind::Rx, {ParamExpr(std::nan(""))}), {0});
  dag.add_op(OpType(OpKind::Ry, {ParamExpr(-std::numeric_limits<double>::infinity())}), {0});
  EXPECT_EQ(text_of(dag), reference_text(dag));
  EXPECT_NE(text_of(dag).find("\"params\": [\n        null\n      ]"), std::string::npos);
}

// The extra keys appear only on the operations that need them, after "param_names".
TEST(JsonWriter, ExtraKeysLayout) {
  QuantumDAG dag(1, 1);
  // Conditioned on classical bit 0 holding 1; the condition object ends that operation since it
  // has no param_exprs or matrix.
  dag.add_gate_cond(OpKind::X, std::vector<std::uint64_t>{0}, 0, 1);
  dag.add_op(OpType(OpKind::Rz, {ParamExpr(ExprNode::unary(ExprOp::Neg, var("t")))}), {0});
  Matrix m(2, 2);
  m << Complex(0, 0), Complex(1, 0), Complex(0.5, -1), Complex(0, 0);
  dag.add_op(OpType::unitary(m), {0});
  const std::string t = text_of(dag);
  EXPECT_NE(t.find("      \"param_names\": [],\n"
                   "      \"condition\": {\n"
                   "        \"cbit\": 0,\n"
                   "        \"value\": 1\n"
                   "      }\n"
                   "    },"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("      \"param_exprs\": [\n"
                   "        {\n"
                   "          \"op\": \"Neg\",\n"
                   "          \"args\": [\n"
                   "            {\n"
                   "              \"var\": \"t\"\n"
                   "            }\n"
                   "          ]\n"
                   "        }\n"
                   "      ]\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("      \"op_type\": \"UNITARY\",\n"), std::string::npos);
  EXPECT_NE(t.find("      \"matrix\": [\n"
                   "        [\n"
                   "          [\n"
                   "            0.0,\n"
                   "            0.0\n"
                   "          ],\n"
                   "          [\n"
                   "            1.0,\n"
                   "            0.0\n"
                   "          ]\n"
                   "        ],\n"
                   "        [\n"
                   "          [\n"
                   "            0.5,\n"
                   "            -1.0\n"
                   "          ],\n"),
            std::string::npos)
      << t;
}

TEST(JsonWriter, RefusesWhatTheReaderWouldRefuse) {
  SerializedCircuit big;
  // One above the limit is refused with the field named; the limit itself is written.
  big.n_cbits = kMaxInterchangeCount + 1;
  EXPECT_EQ(big.to_json().error().message, "n_cbits = 1048577 exceeds the limit of 1048576 for circuit files");
  big.n_cbits = kMaxInterchangeCount;
  EXPECT_TRUE(big.to_json().has_value());

  ParamExpr deep(1.0);
  // Sixty-one Sin levels around a constant give operand depth 122, so the deepest container sits
  // at 4 + 122 = 126 levels, within 127, and the reader takes the text back.
  for (int i = 0; i < 61; ++i) deep = ParamExpr(ExprNode::unary(ExprOp::Sin, std::move(deep)));
  QuantumDAG dag(1, 0);
  dag.add_op(OpType(OpKind::Rx, {deep}), {0});
  const auto deepest = SerializedCircuit::from_dag(dag).to_json();
  ASSERT_TRUE(deepest.has_value());
  EXPECT_TRUE(SerializedCircuit::read_json(*deepest).has_value());
  // One more level reaches 128, so the second operation is refused as instruction 1 by both
  // writing paths.
  dag.add_op(OpType(OpKind::Rx, {ParamExpr(ExprNode::unary(ExprOp::Sin, deep))}), {0});
  EXPECT_EQ(SerializedCircuit::from_dag(dag).to_json().error().message,
            "instruction 1: parameter expression nested too deeply to be written");
  EXPECT_EQ(write_dag_json(dag).error().message, "instruction 1: parameter expression nested too deeply to be written");
}

}  // namespace
}  // namespace kq::json
