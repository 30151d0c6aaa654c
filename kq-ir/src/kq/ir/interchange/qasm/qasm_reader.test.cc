/*
 * Checks from_qasm2 end to end by rendering each circuit as one line of text and comparing it with
 * an expected line. Most tests are tables of named cases run through read, which turns a failure
 * into its message text. Others check parameter values exactly, the limits on nesting, statement
 * length, operations and gate calls, the stop on a qubit named twice, and interruption by the host
 * through set_interrupt_check.
 */
#include "kq/ir/interchange/qasm/qasm_reader.h"

#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/stop_message.test.h"

namespace kq {
namespace {

// "n=<qubits> m=<bits>: op; op; ..." with each op as [if(bit==v) ]Name[(params)] qubits[->bit].
std::string summary(const QuantumDAG& dag) {
  // Parameters print in fmt's shortest round-trip form, so pi/2 appears as 1.5707963267948966.
  std::string s = fmt::format("n={} m={}:", dag.n_qubits(), dag.n_cbits());
  for (const DagNode* node : dag.topological_ops()) {
    s += ' ';
    if (node->condition) s += fmt::format("if({}=={}) ", node->condition->cbit, node->condition->value);
    s += node->op.name();
    if (!node->op.params().empty()) {
      std::vector<double> v;
      for (const ParamExpr& p : node->op.params()) v.push_back(p.value());
      s += fmt::format("({})", fmt::join(v, ","));
    }
    s += fmt::format(" {}", fmt::join(node->qubits, ","));
    // Only the first classical bit is shown, which is enough for the measurements here.
    if (!node->clbits.empty()) s += fmt::format("->{}", node->clbits[0]);
    s += ';';
  }
  return s;
}

std::string read(std::string_view text) {
  auto dag = from_qasm2(text);
  // A failure becomes "error: " plus its message, so error cases compare as plain strings too.
  return dag ? summary(*dag) : "error: " + dag.error().message;
}

constexpr std::string_view kHead = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\n";

struct Case {
  const char* name;
  std::string text;
  std::string want;
};

void run_table(std::initializer_list<Case> cases) {
  // The case name tags a failed comparison, and later cases still run after one fails.
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.want) << c.name;
}

// With n = 3, h q[0] is H 2 and cx q[0], q[1] is CNOT 2,1. A measure into c[1] with m = 2 lands on
// bit 0. Upper-case built-in names are accepted.
TEST(Qasm2Reader, ReadsWhatTheLineReaderReadAlike) {
  run_table({
      {"declaration only", "qreg q[2];", "n=2 m=2:"},
      {"qubit declaration", "qubit[3] q;", "n=3 m=3:"},
      {"operand k is qubit n-1-k", "qreg q[3];\nh q[0];\ncx q[0], q[1];", "n=3 m=3: H 2; CNOT 2,1;"},
      {"measure with target", "qreg q[2];\ncreg c[2];\nmeasure q[0] -> c[1];", "n=2 m=2: Measure 1->0;"},
      {"upper-case names", "qreg q[2];\ncreg c[2];\nH q[0];\nCX q[0],q[1];\nMeasure q[0] -> c[0];",
       "n=2 m=2: H 1; CNOT 1,0; Measure 1->1;"},
      {"CRLF", "OPENQASM 2.0;\r\nqreg q[1];\r\nx q[0];\r\n", "n=1 m=1: X 0;"},
      {"rx(pi/2)", "qreg q[1];\nrx(pi/2) q[0];", "n=1 m=1: Rx(1.5707963267948966) 0;"},
      {"u3(pi,0,pi)", "qreg q[1];\nu3(pi,0,pi) q[0];", "n=1 m=1: U(3.141592653589793,0,3.141592653589793) 0;"},
  });
}

// With n = 2 and four bits declared, m = 4. c[0] is flat 0 and becomes bit 3, while d[0] is flat 3
// and becomes 0. A later qreg also renumbers an earlier x, because numbering waits for build.
TEST(Qasm2Reader, RegistersBroadcastAndConditions) {
  run_table({
      {"flat offsets in declaration order", "qreg a[2];\nqreg b[1];\nx a[0];\nx b[0];", "n=3 m=3: X 2; X 0;"},
      {"classical bits are max(n, m), numbered from the top",
       "qreg q[2];\ncreg c[3];\ncreg d[1];\nmeasure q[0] -> c[0];\nmeasure q[1] -> d[0];",
       "n=2 m=4: Measure 1->3; Measure 0->0;"},
      {"target-less measure keeps the qubit's number", "qreg q[3];\ncreg c[5];\nmeasure q[0];", "n=3 m=5: Measure 2->2;"},
      {"gate over a register", "qreg q[2];\nh q;", "n=2 m=2: H 1; H 0;"},
      {"pairwise over registers", "qreg q[2];\nqreg r[2];\ncx q, r;", "n=4 m=4: CNOT 3,1; CNOT 2,0;"},
      {"one qubit against a register", "qreg q[1];\nqreg r[2];\ncx q[0], r;", "n=3 m=3: CNOT 2,1; CNOT 2,0;"},
      {"measure register into register", "qreg q[2];\ncreg c[2];\nmeasure q -> c;", "n=2 m=2: Measure 1->1; Measure 0->0;"},
      {"reset and barrier over registers and bits", "qreg q[2];\nqreg r[1];\nreset q;\nbarrier q, r[0], q[1];",
       "n=3 m=3: Reset 2; Reset 1; Barrier 2,1,0;"},
      {"condition on a one-bit register", "qreg q[2];\ncreg a[1];\ncreg b[1];\nif(b==1) x q[1];",
       "n=2 m=2: if(0==1) X 0;"},
      {"conditioned user gate and broadcast",
       "qreg q[2];\ncreg f[1];\ngate g a { h a; }\nif (f==0) g q;", "n=2 m=2: if(1==0) H 1; if(1==0) H 0;"},
      {"declaration after use renumbers", "qreg q[1];\nx q[0];\nqreg r[1];", "n=2 m=2: X 1;"},
  });
}

// u2 supplies pi/2 as its first angle and u0 keeps no angle. csx and the four-parameter cu expand
// through library definitions into several operations.
TEST(Qasm2Reader, GatesOfTheStandardLibrary) {
  const std::string pi2 = fmt::format("{}", std::numbers::pi / 2);
  run_table({
      {"u2 is U(pi/2, phi, lambda)", "qreg q[1];\nu2(0.5, 0.25) q[0];", fmt::format("n=1 m=1: U({},0.5,0.25) 0;", pi2)},
      {"u0 drops its parameter", "qreg q[1];\nu0(3) q[0];", "n=1 m=1: Id 0;"},
      {"u1, p, cu1, cp, cu3, three-parameter cu",
       "qreg q[2];\nu1(1) q[0];\np(2) q[1];\ncu1(3) q[0],q[1];\ncp(4) q[1],q[0];\ncu3(1,2,3) q[0],q[1];\ncu(4,5,6) "
       "q[0],q[1];",
       "n=2 m=2: P(1) 1; P(2) 0; CP(3) 1,0; CP(4) 0,1; Cu(1,2,3) 1,0; Cu(4,5,6) 1,0;"},
      {"aliases", "qreg q[3];\ncnot q[0],q[1];\ntoffoli q[0],q[1],q[2];\ncphase(1) q[0],q[1];\nr1(2) q[2];",
       "n=3 m=3: CNOT 2,1; CCX 2,1,0; CP(1) 2,1; R1(2) 0;"},
      {"built-in U and CX", "qreg q[2];\nU(1,2,3) q[0];\nCX q[0],q[1];", "n=2 m=2: U(1,2,3) 1; CNOT 1,0;"},
      {"csx through its definition", "qreg q[2];\ncsx q[0],q[1];",
       fmt::format("n=2 m=2: H 0; CP({}) 1,0; H 0;", pi2)},
      {"four-parameter cu through its definition", "qreg q[2];\ncu(0,0,0,1) q[0],q[1];",
       "n=2 m=2: P(1) 1; P(0) 1; P(0) 0; CNOT 1,0; U(-0,0,-0) 0; CNOT 1,0; U(0,0,0) 0;"},
  });
}

// g(2, 0.25) evaluates a*b to 0.5. A definition named h replaces the built-in, and cH matches only
// its exact spelling.
TEST(Qasm2Reader, UserGatesAreInlined) {
  run_table({
      {"parameters substituted", "qreg q[2];\ngate g(a, b) x, y { rz(a*b) y; cx x, y; }\ng(2, 0.25) q[1], q[0];",
       "n=2 m=2: Rz(0.5) 1; CNOT 0,1;"},
      {"nested definitions", "qreg q[2];\ngate a(t) x { rx(t/2) x; }\ngate b(t) x, y { a(t*2) y; barrier x, y; }\nb(1) q[0], q[1];",
       "n=2 m=2: Rx(1) 0; Barrier 1,0;"},
      {"a definition shadows the built-in name", "qreg q[1];\ngate h a { x a; }\nh q[0];", "n=1 m=1: X 0;"},
      {"names are exact for definitions", "qreg q[2];\ngate cH a,b { cz a,b; }\ncH q[0],q[1];",
       "n=2 m=2: CZ 1,0;"},
      {"empty body and empty parentheses", "qreg q[1];\ngate e() a { }\ne() q[0];\nx q[0];", "n=1 m=1: X 0;"},
  });
}

TEST(Qasm2Reader, ParameterExpressions) {
  const struct {
    const char* expr;
    double want;
  } cases[] = {
      {"-2^2", -4.0},       {"2^3^2", 512.0},     {"-1+2", 1.0},         {"(1+2)", 3.0},
      {"1/2", 0.5},         {"pi*1e-3", std::numbers::pi * 1e-3},       {"1-2-3", -4.0},
      {"2*-3", -6.0},       {"2^-1", 0.5},        {"+5", 5.0},           {"-pi/2+pi", std::numbers::pi / 2},
      {"sin(pi/2)", 1.0},   {"cos(0)", 1.0},      {"tan(0)", 0.0},       {"exp(0)", 1.0},
      {"ln(1)", 0.0},       {"sqrt(16)", 4.0},    {"6/3*2", 4.0},        {"1.5e+1", 15.0},
      {".5", 0.5},          {"2.", 2.0},          {"PI", std::numbers::pi},
  };
  // Values are compared exactly. -2^2 = -4 binds power tighter than a sign, and 2^3^2 = 2^9 = 512
  // groups to the right. 1-2-3 = -4 and 6/3*2 = 4 group to the left.
  for (const auto& c : cases) {
    auto dag = from_qasm2(fmt::format("qreg q[1];\nrz({}) q[0];", c.expr));
    ASSERT_TRUE(dag) << c.expr << ": " << dag.error().message;
    EXPECT_EQ(dag->topological_ops()[0]->op.params()[0].value(), c.want) << c.expr;
  }
}

TEST(Qasm2Reader, RefusesWithTheLine) {
  // 65 levels, one past kMaxNesting.
  const std::string deep_parens = std::string(65, '(') + "1" + std::string(65, ')');
  std::string deep_gates = "qreg q[1];\ngate g0 a { x a; }\n";
  for (int i = 1; i < 64; ++i) deep_gates += fmt::format("gate g{} a {{ g{} a; }}\n", i, i - 1);
  // "barrier q", 2^20 spaces and ";" run past kMaxStatementBytes.
  const std::string long_statement = "qreg q[1];\nbarrier q" + std::string(1 << 20, ' ') + ";";
  const std::string p = "error: Could not parse QASM: ";
  // The register limits sit at exactly 1048576: one qubit beyond a full count, or one bit over it,
  // names the declaring line.
  run_table({
      {"empty text", "", p + "no qubit declaration found"},
      {"comments only", "// nothing\n", p + "no qubit declaration found"},
      {"classical register only", "creg c[2];", p + "no qubit declaration found"},
      {"unknown gate", "qreg q[1];\n\nfoo q[0];", p + "line 3: unknown gate 'foo'"},
      {"opaque", "qreg q[1];\nopaque g a;", p + "line 2: opaque gates cannot be represented"},
      {"too few qubits", "qreg q[2];\ncx q[0];", p + "line 2: gate 'cx' acts on 2 qubits, got 1"},
      {"parameters to a fixed gate", "qreg q[1];\nh(0.5) q[0];", p + "line 2: gate 'h' takes 0 parameters, got 1"},
      {"too few parameters", "qreg q[1];\nu(0.1) q[0];", p + "line 2: gate 'u' takes 3 parameters, got 1"},
      {"missing parameter", "qreg q[1];\nrx q[0];", p + "line 2: gate 'rx' takes 1 parameter, got 0"},
      {"cu counts", "qreg q[2];\ncu(1) q[0],q[1];", p + "line 2: gate 'cu' takes 3 or 4 parameters, got 1"},
      {"index out of range", "qreg q[2];\nh q[5];", p + "line 2: index 5 out of range for register 'q' of size 2"},
      {"unbalanced bracket", "qreg q[1];\nrx(pi/2 q[0];", p + "line 2: expected ',' or ')' but found 'q'"},
      {"unbalanced index", "qreg q[1];\nx q[0;", p + "line 2: expected ']' but found ';'"},
      {"unknown register", "qreg q[1];\nmeasure r[0] -> c[0];", p + "line 2: unknown register 'r'"},
      {"register declared twice", "qreg q[1];\nqreg q[2];", p + "line 2: register 'q' is already declared"},
      {"too many qubits", "qreg q[1048576];\nqreg r[1];", p + "line 2: more than 1048576 qubits declared"},
      {"too many bits", "qreg q[1];\ncreg c[1048577];", p + "line 2: more than 1048576 classical bits declared"},
      {"division by zero", "qreg q[1];\nrx(1/(2-2)) q[0];", p + "line 2: division by zero in a parameter"},
      {"division by zero in a definition", "qreg q[1];\ngate g(t) a { rx(1/t) a; }\ng(0) q[0];",
       p + "line 3: division by zero in a parameter inside gate 'g'"},
      {"multi-bit condition", "qreg q[1];\ncreg c[2];\nif(c==1) x q[0];",
       p + "line 3: a condition on register 'c' of 2 bits cannot be represented (only one-bit registers can be "
           "conditions)"},
      {"conditioned measurement", "qreg q[1];\ncreg c[1];\nif(c==1) measure q[0] -> c[0];",
       p + "line 3: a conditioned measurement cannot be represented"},
      {"measure sizes differ", "qreg q[2];\ncreg c[1];\nmeasure q -> c;", p + "line 3: measure of 2 qubits into 1 classical bits"},
      {"register sizes differ", "qreg q[2];\nqreg r[3];\ncx q, r;",
       p + "line 3: registers of different sizes (2 and 3) in one statement"},
      {"classical operand", "qreg q[1];\ncreg c[1];\nx c[0];",
       p + "line 3: 'c' is a classical register where a quantum one is needed"},
      {"forward reference", "qreg q[1];\ngate a x { b x; }\ngate b x { h x; }", p + "line 2: unknown gate 'b'"},
      {"gate defined twice", "qreg q[1];\ngate a x { h x; }\ngate a x { h x; }", p + "line 3: gate 'a' is already defined"},
      {"unknown argument", "gate a x { h y; }", p + "line 1: unknown qubit argument 'y' in gate 'a'"},
      {"unknown name in a parameter", "qreg q[1];\nrx(theta) q[0];", p + "line 2: unknown name 'theta' in a parameter"},
      {"unexpected character", "qreg q[1];\nx q[0]; @", p + "line 2: unexpected character '@'"},
      {"unterminated definition", "gate a x { h x;", p + "line 1: expected '}' but found end of input"},
      {"expression too deep", "qreg q[1];\nrx(" + deep_parens + ") q[0];", p + "line 2: expression nested more than 64 levels deep"},
      {"definitions too deep", deep_gates + "gate g64 a { g63 a; }\n", p + "line 66: gate definitions nested more than 64 levels deep"},
      {"statement too long", long_statement, p + "line 2: statement longer than 1048576 bytes"},
  });
  // Calling g63 inlines all 64 levels down to a single X.
  EXPECT_EQ(read(deep_gates + "g63 q[0];"), "n=1 m=1: X 0;") << "64 levels are allowed";
}

TEST(Qasm2Reader, OperationCountIsBounded) {
  // 2^24 operations from a few lines: refused at the limit, before the circuit is built.
  std::string text = "qreg q[1];\ngate g0 a { x a; x a; }\n";
  for (int i = 1; i < 24; ++i) text += fmt::format("gate g{} a {{ g{} a; g{} a; }}\n", i, i - 1, i - 1);
  text += "g23 q[0];\n";
  EXPECT_EQ(read(text), "error: Could not parse QASM: line 26: more than 10000000 operations");
}

TEST(Qasm2Reader, GateCallCountIsBounded) {
  // Empty bodies calling each other in a doubling chain produce no operation, so only the
  // call count can stop them: 2^60 calls asked for, refused at the limit.
  std::string text = "qreg q[1];\ngate g0 a { }\n";
  for (int i = 1; i < 60; ++i) text += fmt::format("gate g{} a {{ g{} a; g{} a; }}\n", i, i - 1, i - 1);
  text += "g59 q[0];\n";
  EXPECT_EQ(read(text), "error: Could not parse QASM: line 62: more than 100000000 gate calls");
}

TEST(Qasm2Reader, QubitNamedTwiceStopsWithTheModelMessage) {
  // q[1] is flat 1, so both operands become qubit 0, and the circuit model stops the call.
  EXPECT_EQ(test::stop_message([] { (void)from_qasm2("qreg q[2];\ncx q[1], q[1];"); }),
            "Duplicate qubit index 0 in gate CNOT");
  // cx q[0], q repeats over q; its first pair is flat 0 twice, both qubit 1.
  EXPECT_EQ(test::stop_message([] { (void)from_qasm2("qreg q[2];\ncx q[0], q;"); }),
            "Duplicate qubit index 1 in gate CNOT");
}

// Gates g0 .. g{levels}, each calling the one before twice; g0 has `body`.
std::string doubling_gates(std::string_view body, int levels) {
  std::string text = fmt::format("qreg q[1];\ngate g0 a {{ {} }}\n", body);
  // The call to g{levels} expands to 2^levels copies of g0's body: 14 levels with two X give 32768
  // operations.
  for (int i = 1; i <= levels; ++i) text += fmt::format("gate g{} a {{ g{} a; g{} a; }}\n", i, i - 1, i - 1);
  return text + fmt::format("g{} q[0];\n", levels);
}

// A host that always asks to stop (polled every few milliseconds): the tokenizer within a
// run of comments, the statement loop, the inlining of gates that add nothing and the
// adding of nodes read from a short text all give up.
TEST(Qasm2Reader, LongImportsStopWhenTheHostAsks) {
  std::string comments = "qreg q[1];\n", statements = "qreg q[1];\n";
  // Comments alone exercise the tokenizer, and the include lines exercise the statement loop,
  // since include lines are not read.
  for (int i = 0; i < 4'000'000; ++i) comments += "// c\n";
  for (int i = 0; i < 2'000'000; ++i) statements += "include \"f\";\n";
  std::string inlined = doubling_gates("", 59), nodes = doubling_gates("x a; x a;", 14);
  struct Host {
    // The always-true check lasts for the object's scope and is removed on destruction, so the
    // read after the block is unaffected.
    Host() { set_interrupt_check([] { return true; }); }
    ~Host() { set_interrupt_check(nullptr); }
  };
  {
    const Host host;
    for (const std::string* text : {&comments, &statements, &inlined, &nodes}) {
      // Each text must fail with the Interrupted kind and the bare message, not a line error.
      const auto dag = from_qasm2(*text);
      ASSERT_FALSE(dag) << text->substr(0, 40);
      EXPECT_EQ(dag.error().kind, ErrorKind::Interrupted);
      EXPECT_EQ(dag.error().message, "interrupted");
    }
  }
  EXPECT_EQ(read(statements), "n=1 m=1:") << "read in full when nothing asks to stop";
}

}  // namespace
}  // namespace kq
