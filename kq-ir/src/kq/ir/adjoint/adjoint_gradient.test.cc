/*
 * Checks adjoint_gradient against finite differences from a dense reference on random circuits of
 * every parameterised kind. It then pins down name reporting, refusals, stale and bound values,
 * the choice of variant, the trace line, cache growth and serial/parallel agreement. Circuits,
 * observables and values come from seeded mt19937_64 generators, so every case can be reproduced
 * from its seed. The bit-exact tests compare both variants to separate-pass reference gradients
 * under several worker counts and, in a fresh process, under the other pair-kernel version.
 */
#include "kq/ir/adjoint/adjoint_gradient.h"

#include <bit>
#include <limits>
#include <random>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kq/ir/adjoint/adjoint_cache.h"
#include "kq/ir/adjoint/dense_reference.test.h"
#include "kq/ir/adjoint/separate_passes.test.h"
#include "kq/ir/base/scoped_env.test.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/kernels/fresh_process.test.h"

namespace kq::adjoint {
namespace {

// Shorthands for building symbolic parameters and parameterised gates in the tests.
ParamExpr var(const char* name) { return ParamExpr::variable(name); }
ParamExpr bin(ExprOp op, ParamExpr a, ParamExpr b) { return ParamExpr(ExprNode::binary(op, std::move(a), std::move(b))); }
ParamExpr un(ExprOp op, ParamExpr a) { return ParamExpr(ExprNode::unary(op, std::move(a))); }

OpType gate(OpKind kind, std::vector<ParamExpr> params) { return OpType(kind, std::move(params)); }

// Qubit and parameter counts used when drawing a random gate of this kind.
struct Kind {
  OpKind kind;
  int qubits;
  int params;
};

// Every parameterised kind, and a few fixed ones to mix the state.
constexpr Kind kTrainable[] = {
    {OpKind::Rx, 1, 1},  {OpKind::Ry, 1, 1},  {OpKind::Rz, 1, 1},  {OpKind::R1, 1, 1},  {OpKind::P, 1, 1},
    {OpKind::U, 1, 3},   {OpKind::Rxx, 2, 1}, {OpKind::Ryy, 2, 1}, {OpKind::Rzz, 2, 1}, {OpKind::CRx, 2, 1},
    {OpKind::CRz, 2, 1}, {OpKind::CP, 2, 1},  {OpKind::Cu, 2, 3},
};
// Gates with no parameters. CCX is the only three-qubit kind here, so it exercises the dense-gate
// path.
constexpr Kind kFixed[] = {{OpKind::H, 1, 0}, {OpKind::SX, 1, 0}, {OpKind::CNOT, 2, 0}, {OpKind::ISWAP, 2, 0},
                           {OpKind::CCX, 3, 0}};

// The only names random parameters use, so names repeat across gates and slots.
const char* const kNames[] = {"a", "b", "c", "d"};

// A parameter: a bare name, a number, or an expression over names and numbers.
ParamExpr random_param(std::mt19937_64& rng, bool expressions) {
  // Without expressions only cases 0 to 4 are drawn: 0 gives a number and 1 to 4 a bare name, so
  // bare names come four times as often as numbers. With expressions, cases 5 to 9 add products,
  // sums, quotients and functions of names.
  std::uniform_int_distribution<int> pick(0, expressions ? 9 : 4);
  std::uniform_real_distribution<double> num(-1.5, 1.5);
  auto name = [&] { return var(kNames[rng() % 4]); };
  switch (pick(rng)) {
    case 0: return ParamExpr(num(rng));
    case 5: return bin(ExprOp::Mul, num(rng), name());
    case 6: return bin(ExprOp::Add, un(ExprOp::Sin, name()), bin(ExprOp::Mul, name(), name()));
    // The denominator 2 + cos(name) is at least 1, so this quotient never divides by zero.
    case 7: return bin(ExprOp::Div, name(), bin(ExprOp::Add, 2.0, un(ExprOp::Cos, name())));
    case 8: return bin(ExprOp::Sub, un(ExprOp::Exp, bin(ExprOp::Mul, 0.3, name())), un(ExprOp::Neg, name()));
    case 9: return un(ExprOp::Neg, bin(ExprOp::Mul, name(), num(rng)));
    default: return name();
  }
}

// About one gate in four is fixed. Kinds needing more qubits than n are skipped, so n = 1 circuits
// hold only one-qubit gates and can have fewer ops than gates.
QuantumDAG random_circuit(std::uint64_t n, int gates, std::uint64_t seed, bool expressions) {
  std::mt19937_64 rng(seed);
  QuantumDAG dag(n, 0);
  for (int g = 0; g < gates; ++g) {
    const bool fixed = rng() % 4 == 0;
    const Kind& k = fixed ? kFixed[rng() % std::size(kFixed)] : kTrainable[rng() % std::size(kTrainable)];
    if (static_cast<std::uint64_t>(k.qubits) > n) continue;
    std::vector<std::uint64_t> qs;
    // Distinct qubits are drawn by rejection, since a gate cannot act twice on one qubit.
    while (qs.size() < static_cast<std::size_t>(k.qubits)) {
      const std::uint64_t q = rng() % n;
      if (std::ranges::find(qs, q) == qs.end()) qs.push_back(q);
    }
    std::vector<ParamExpr> ps;
    for (int i = 0; i < k.params; ++i) ps.push_back(random_param(rng, expressions));
    // Kinds without parameters are built without a parameter list.
    dag.add_op(k.params == 0 ? OpType(k.kind) : gate(k.kind, std::move(ps)), qs);
  }
  return dag;
}

// Five random terms with a code 0 to 3 on each qubit (0 identity, 1 X, 2 Y, 3 Z, as the refusal
// texts below confirm), plus a ZZ term and an identity term.
std::vector<PauliTerm> random_observable(std::uint64_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<PauliTerm> obs;
  for (int t = 0; t < 5; ++t) {
    PauliTerm term;
    for (std::uint64_t q = 0; q < n; ++q) term.paulis.push_back(static_cast<std::uint8_t>(rng() % 4));
    term.coef_re = std::uniform_real_distribution<double>(-1, 1)(rng);
    term.coef_im = 0.25;  // the imaginary part is not part of the value
    obs.push_back(term);
  }
  // For n = 1 this term's second Z lies beyond the qubits, which is accepted.
  obs.push_back(PauliTerm{{3, 3}, 0.7, 0});  // the one-pass form
  obs.push_back(PauliTerm{{}, 0.5, 0});      // identity
  return obs;
}

// Every name gets a value in [-2, 2). "unused" occurs in no circuit and must not disturb the
// result; dag is not read.
ParamValues values_for(const QuantumDAG& dag, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  ParamValues v;
  for (const char* name : kNames) v[name] = std::uniform_real_distribution<double>(-2, 2)(rng);
  v["unused"] = 3.0;
  (void)dag;
  return v;
}

// Returns the largest gradient seen, so callers can tell the comparison met real slopes.
double expect_matches_differences(const QuantumDAG& dag, const std::vector<PauliTerm>& obs, const ParamValues& values) {
  // One adjoint call, checked name by name against a finite difference taken on the same circuit.
  auto r = adjoint_gradient(dag, obs, values);
  EXPECT_TRUE(r.has_value()) << r.error().message;
  if (!r) return 0;
  EXPECT_EQ(r->names, dag.parameter_names());
  double largest = 0;
  for (std::size_t k = 0; k < r->names.size(); ++k) {
    // 1e-7 allows for the finite difference's own error.
    EXPECT_NEAR(r->gradients[k], testref::finite_difference(dag, obs, values, r->names[k]), 1e-7) << r->names[k];
    largest = std::max(largest, std::abs(r->gradients[k]));
  }
  return largest;
}

TEST(AdjointGradient, RandomCircuitsOfEveryKindMatchFiniteDifferences) {
  struct Case {
    std::uint64_t n;
    int gates;
    bool expressions;
  } cases[] = {{1, 12, false}, {3, 30, false}, {4, 40, true}, {5, 50, true}};
  std::uint64_t seed = 11;
  for (const Case& c : cases) {
    double largest = 0;
    for (int rep = 0; rep < 3; ++rep, ++seed) {
      SCOPED_TRACE(::testing::Message() << "n=" << c.n << " seed=" << seed);
      const QuantumDAG dag = random_circuit(c.n, c.gates, seed, c.expressions);
      largest = std::max(largest, expect_matches_differences(dag, random_observable(c.n, seed), values_for(dag, seed)));
    }
    // Requires some gradient above 1e-2, so an all-zero result cannot pass.
    EXPECT_GT(largest, 1e-2) << "n=" << c.n;
  }
}

TEST(AdjointGradient, SharedAndOnlyInExpressionNamesAndRegistryOrder) {
  // "b" is registered by the Ry; "t" occurs only inside an expression: it must be given but
  // is not reported. The CRx and U angles count too (no silent zero).
  QuantumDAG dag(3, 0);
  // The Rx angle t*b makes t required even though only b is reported for that gate.
  dag.add_op(OpType(OpKind::H), {0});
  dag.add_op(gate(OpKind::Rx, {bin(ExprOp::Mul, var("t"), var("b"))}), {1});
  dag.add_op(gate(OpKind::Ry, {var("b")}), {2});
  dag.add_op(gate(OpKind::CRx, {var("a")}), {0, 2});
  dag.add_op(gate(OpKind::U, {var("a"), un(ExprOp::Cos, var("b")), 0.3}), {1});
  dag.add_op(gate(OpKind::Rzz, {var("b")}), {1, 2});
  const std::vector<PauliTerm> obs = {{{1, 2, 3}, 0.8, 0}, {{0, 3, 1}, -1.1, 0}, {{3}, 0.4, 0}};
  const ParamValues values = {{"a", 0.4}, {"b", -0.9}, {"t", 1.3}};
  auto r = adjoint_gradient(dag, obs, values);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // b precedes a because the Ry's bare b comes before the CRx's bare a; t, which appears only in a
  // product, is not listed.
  EXPECT_EQ(r->names, (std::vector<std::string>{"b", "a"}));
  expect_matches_differences(dag, obs, values);
  // a appears only in the CRx and in the U's first angle, so a nonzero slope shows that both are
  // differentiated.
  EXPECT_NE(r->gradients[1], 0.0);
}

TEST(AdjointGradient, CircuitWithoutParametersAndEmptyObservable) {
  QuantumDAG dag(2, 0);
  dag.add_op(OpType(OpKind::H), {0});
  // With no parameters the result is empty rather than an error.
  auto r = adjoint_gradient(dag, std::vector<PauliTerm>{{{3}, 1, 0}}, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->names.empty() && r->gradients.empty());
  dag.add_op(gate(OpKind::Rx, {var("x")}), {1});
  // An empty observable makes H zero, so every gradient is exactly 0.
  auto e = adjoint_gradient(dag, {}, {{"x", 0.3}});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->gradients, std::vector<double>{0.0});
}

TEST(AdjointGradient, MissingParametersAreSortedWithoutRepeatsBeforeAnyAllocation) {
  QuantumDAG dag(2, 0);
  dag.add_op(gate(OpKind::Rx, {var("b")}), {0});
  dag.add_op(gate(OpKind::CP, {var("a")}), {0, 1});
  dag.add_op(gate(OpKind::Rz, {bin(ExprOp::Add, var("zeta"), var("b"))}), {1});
  // The custom gate's symbol Custom is reported missing as well, before the Custom refusal is
  // reached. Byte order places the capital C before b.
  dag.add_op(OpType::custom("mine", {var("Custom")}), {1});
  const std::uint64_t before = AdjointCache::held_capacity();
  // The trace flag is set, yet nothing may reach stderr, because the failure comes before any
  // timing line.
  testing::ScopedEnv env{{"KQ_ADJ_TRACE", ""}};
  ::testing::internal::CaptureStderr();
  auto r = adjoint_gradient(dag, {}, {{"a", 1.0}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Method);
  EXPECT_EQ(r.error().message,
            "no value provided for parameter(s): Custom, b, zeta. Pass all parameter values via param_values= (the "
            "dag itself stays unbound)");
  // The failure comes before the lease, so the thread's buffer is unchanged.
  EXPECT_EQ(AdjointCache::held_capacity(), before);
}

TEST(AdjointGradient, RefusalsBeforeAnyWork) {
  struct Case {
    const char* what;
    std::function<void(QuantumDAG&)> build;
    std::vector<PauliTerm> obs;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {"custom", [](QuantumDAG& d) { d.add_op(OpType::custom("mine", {}), {0}); }, {}, ErrorKind::Value, "Custom"},
      {"conditioned", [](QuantumDAG& d) { d.add_gate_cond(OpType(OpKind::X), std::vector<std::uint64_t>{0}, 0, 1); },
       {}, ErrorKind::Value, "simulate_dynamic"},
      {"gate after measure",
       [](QuantumDAG& d) {
         d.add_measure(0, 0);
         d.add_op(gate(OpKind::Rx, {var("a")}), {0});
       },
       {}, ErrorKind::Value, "simulate_dynamic"},
      {"reset after gate",
       [](QuantumDAG& d) {
         d.add_op(OpType(OpKind::H), {0});
         d.add_op(OpType(OpKind::Reset), {0});
       },
       {}, ErrorKind::Value, "simulate_dynamic"},
      {"X beyond the qubits", [](QuantumDAG&) {}, {{{0, 0, 1}, 1, 0}}, ErrorKind::Method,
       "grad() term 0 has X at position 2, beyond the state's qubits (n_qubits=2)"},
      {"Y beyond the qubits", [](QuantumDAG&) {}, {{{3}, 1, 0}, {{0, 0, 0, 2}, 1, 0}}, ErrorKind::Method,
       "grad() term 1 has Y at position 3, beyond the state's qubits (n_qubits=2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two qubits and one bit. Each case adds its own refusing part, and every call gives a value
    // for a.
    QuantumDAG dag(2, 1);
    c.build(dag);
    auto r = adjoint_gradient(dag, c.obs, {{"a", 0.1}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_NE(r.error().message.find(c.text), std::string::npos) << r.error().message;
  }
}

// Reset as a first op is the identity, and Barrier and measurements are left out, so none of them
// blocks the gradient.
TEST(AdjointGradient, ResetAtTheStartTerminalMeasureAndZBeyondTheQubitsAreFine) {
  QuantumDAG dag(2, 2);
  dag.add_op(OpType(OpKind::Reset), {1});
  dag.add_op(gate(OpKind::Ry, {var("a")}), {0});
  dag.add_op(OpType(OpKind::CNOT), {0, 1});
  dag.add_op(OpType(OpKind::Barrier), {0, 1});
  dag.add_measure(0, 0);
  dag.add_op(OpType(OpKind::MeasureAll), {0, 1});
  // Z codes past the circuit's qubits are accepted, and the expected value treats them as
  // identity.
  const std::vector<PauliTerm> obs = {{{0, 3, 0, 0, 3}, 1.0, 0}, {{3, 0, 7}, 0.5, 0}};
  auto r = adjoint_gradient(dag, obs, {{"a", 0.7}});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_NEAR(r->gradients[0], -1.5 * std::sin(0.7), 1e-12);  // <Z1> = <Z0> = cos a
}

TEST(AdjointGradient, StaleValuesAfterUpdateParametersAreRebound) {
  QuantumDAG dag(2, 0);
  dag.add_op(gate(OpKind::Rx, {var("a")}), {0});
  dag.add_op(gate(OpKind::U, {var("b"), bin(ExprOp::Mul, var("a"), var("b")), 0.2}), {1});
  dag.add_op(OpType(OpKind::CNOT), {0, 1});
  const std::vector<PauliTerm> obs = {{{3, 1}, 1, 0}, {{2, 2}, 0.5, 0}};
  const ParamValues now = {{"a", 0.3}, {"b", 1.1}};
  const auto expected = adjoint_gradient(dag, obs, now);
  ASSERT_TRUE(expected.has_value());
  // Writes other values into the slots, as a stale state for the next calls.
  dag.update_parameters({{"a", -2.0}, {"b", 0.5}});
  // Given in the call: the call's values hold.
  const auto given = adjoint_gradient(dag, obs, now);
  ASSERT_TRUE(given.has_value());
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(given->gradients[k], expected->gradients[k], 1e-13);
  // Not given: the updated values hold, and the names stay trainable.
  dag.update_parameters(now);
  const auto kept = adjoint_gradient(dag, obs, {});
  ASSERT_TRUE(kept.has_value());
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(kept->gradients[k], expected->gradients[k], 1e-13);
}

TEST(AdjointGradient, NamesBoundAwayKeepTheirConstants) {
  QuantumDAG dag(2, 0);
  dag.add_op(gate(OpKind::Ry, {var("a")}), {0});
  dag.add_op(gate(OpKind::Rz, {var("b")}), {1});
  dag.add_op(gate(OpKind::CRx, {bin(ExprOp::Mul, var("a"), var("b"))}), {0, 1});
  // Binding a removes it from the registry; the CRx product keeps 0.8 as its constant.
  const QuantumDAG bound = dag.bind({{"a", 0.8}});
  const std::vector<PauliTerm> obs = {{{0, 3}, 1, 0}};
  // a = 5.0 is ignored: a is neither registered nor still symbolic in the bound circuit, so the
  // CRx slot is differentiated in its current form.
  auto r = adjoint_gradient(bound, obs, {{"a", 5.0}, {"b", 0.6}});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(r->names, std::vector<std::string>{"b"});
  // The reference runs on the unbound circuit with a at its bound value, 0.8.
  EXPECT_NEAR(r->gradients[0], testref::finite_difference(dag, obs, {{"a", 0.8}, {"b", 0.6}}, "b"), 1e-7);
}

// n = 20 with 33 trainable gates needs 33 * 16 MiB > 512 MiB: the states are recomputed.
// Binding one name leaves 32 (exactly 512 MiB): they are stored. Both agree.
TEST(AdjointGradient, VariantsAtTheLimitAgree) {
  // 0 trainable gates choose cache even at 59 qubits. One gate at 60 qubits is refused by the
  // shift guard.
  EXPECT_TRUE(cache_variant(32, 20));
  EXPECT_FALSE(cache_variant(33, 20));
  EXPECT_TRUE(cache_variant(0, 59));
  EXPECT_FALSE(cache_variant(1, 60));
  const std::uint64_t n = 20;
  QuantumDAG dag(n, 0);
  // A Hadamard layer first, so no amplitude vanishes and the slopes are nonzero.
  for (std::uint64_t q = 0; q < n; ++q) dag.add_op(OpType(OpKind::H), {q});
  std::vector<std::string> names;
  // Each of the 33 names drives exactly one trainable gate: Ry, Rzz and CP in turn, with a CNOT
  // after each Ry.
  for (int g = 0; g < 33; ++g) {
    names.push_back(fmt::format("p{}", g));
    const std::uint64_t q = static_cast<std::uint64_t>(g * 7) % n;
    if (g % 3 == 2) {
      dag.add_op(gate(OpKind::CP, {var(names.back().c_str())}), {q, (q + 5) % n});
    } else {
      dag.add_op(gate(g % 3 == 0 ? OpKind::Ry : OpKind::Rzz, {var(names.back().c_str())}),
                 g % 3 == 0 ? std::vector<std::uint64_t>{q} : std::vector<std::uint64_t>{q, (q + 3) % n});
    }
    if (g % 3 == 0) dag.add_op(OpType(OpKind::CNOT), {q, (q + 1) % n});
  }
  ParamValues values;
  // Values run from -1.0 in steps of 0.1.
  for (std::size_t g = 0; g < names.size(); ++g) values[names[g]] = 0.1 * static_cast<double>(g) - 1.0;
  const std::vector<PauliTerm> obs = {{{1, 0, 3}, 1, 0}, {std::vector<std::uint8_t>(n, 3), 0.5, 0}, {{2, 2}, 0.3, 0}};
  testing::ScopedEnv env{{"KQ_ADJ_TRACE", ""}};
  ::testing::internal::CaptureStderr();
  auto recompute = adjoint_gradient(dag, obs, values);
  // Binding p0 leaves 32 trainable gates, exactly 512 MiB of stored states, so this call takes the
  // cache variant.
  auto cached = adjoint_gradient(dag.bind({{"p0", values["p0"]}}), obs, values);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(recompute.has_value() && cached.has_value());
  EXPECT_NE(trace.find("variant=recompute"), std::string::npos) << trace;
  EXPECT_NE(trace.find("variant=cache"), std::string::npos) << trace;
  ASSERT_EQ(cached->names.size(), 32u);
  // p0 is the first registered name, so the recompute result is offset by one.
  for (std::size_t k = 0; k < 32; ++k) EXPECT_NEAR(cached->gradients[k], recompute->gradients[k + 1], 1e-11);
  // After the cached call the thread holds at least 32 * 2^20 amplitudes.
  EXPECT_GE(AdjointCache::held_capacity(), 32u << 20);
}

TEST(AdjointGradient, TraceLineFormatAndCacheNeverShrinks) {
  QuantumDAG dag(3, 0);
  dag.add_op(gate(OpKind::Rx, {var("a")}), {0});
  dag.add_op(gate(OpKind::CRz, {var("b")}), {0, 2});
  dag.add_op(OpType(OpKind::H), {1});
  {
    testing::ScopedEnv env{{"KQ_ADJ_TRACE", ""}};
    ::testing::internal::CaptureStderr();
    // n = 3 with two trainable gates is far below the limit, so the line must report cache and
    // bw_psi=0.0.
    ASSERT_TRUE(adjoint_gradient(dag, {}, {{"a", 1}, {"b", 2}}).has_value());
    const std::string line = ::testing::internal::GetCapturedStderr();
    const std::regex format(
        "KQ_ADJ_TRACE n=3 dim=8 gates=3 params=2 variant=cache setup=\\d+\\.\\dms fwd=\\d+\\.\\dms "
        "phi=\\d+\\.\\dms ip\\[prep=\\d+\\.\\d pauli=0\\.0 dot=\\d+\\.\\d\\]ms bw_psi=0\\.0ms bw_phi=\\d+\\.\\dms\n");
    EXPECT_TRUE(std::regex_match(line, format)) << line;
  }
  {
    // With the variable unset, the same call writes nothing.
    testing::ScopedEnv env{{"KQ_ADJ_TRACE", std::nullopt}};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(adjoint_gradient(dag, {}, {{"a", 1}, {"b", 2}}).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  const std::uint64_t held = AdjointCache::held_capacity();
  // Two slots of 8 amplitudes each.
  EXPECT_GE(held, 2u * 8u);
  QuantumDAG small(1, 0);
  small.add_op(gate(OpKind::Rx, {var("a")}), {0});
  // This call needs 2 amplitudes. The held buffer is reused and returned whole, so the capacity
  // stays the same.
  ASSERT_TRUE(adjoint_gradient(small, {}, {{"a", 1}}).has_value());
  EXPECT_EQ(AdjointCache::held_capacity(), held);
}

// The parallel split (n >= 16, several workers) sums in another order: equal to rounding,
// including gates on qubit 0 and on the highest qubit (which always runs serially).
TEST(AdjointGradient, SerialAndParallelAgree) {
  const std::uint64_t n = 16;
  QuantumDAG dag = random_circuit(n, 40, 99, true);
  // Trainable gates on qubit 0 and on the top qubit, including a Cu across both, cover the serial
  // edge cases.
  dag.add_op(gate(OpKind::Rx, {var("a")}), {0});
  dag.add_op(gate(OpKind::Ry, {var("b")}), {n - 1});
  dag.add_op(gate(OpKind::Cu, {var("c"), var("d"), var("a")}), {n - 1, 0});
  std::vector<PauliTerm> obs = random_observable(n, 5);
  obs.push_back({{1}, 0.5, 0});
  const ParamValues values = values_for(dag, 3);
  std::expected<AdjointResult, Error> serial, parallel;
  {
    // One worker gives the serial order; four workers take the parallel split at n = 16.
    kq::test::ScopedWorkers one(1);
    serial = adjoint_gradient(dag, obs, values);
  }
  {
    kq::test::ScopedWorkers four(4);
    parallel = adjoint_gradient(dag, obs, values);
  }
  ASSERT_TRUE(serial.has_value() && parallel.has_value());
  for (std::size_t k = 0; k < serial->names.size(); ++k) {
    // Different summation orders may differ only by rounding.
    EXPECT_NEAR(serial->gradients[k], parallel->gradients[k], 1e-11) << serial->names[k];
  }
}

// The one-pass steps against separate passes, bit for bit, in both variants on a random
// circuit with bare rotations added on the edge qubits (q = 0 and the long blocks of the top
// qubits take their own forms); the differences as text.
std::string one_pass_mismatches(std::uint64_t n, int workers, std::uint64_t seed) {
  // The worker count applies to every call made in this function.
  kq::test::ScopedWorkers scoped(workers);
  QuantumDAG dag = random_circuit(n, 60, seed, true);
  // Each edge qubit gets bare Rx, Ry and Rz, so every one of them has a generator, followed by a
  // CNOT to mix the state.
  for (const std::uint64_t q : {std::uint64_t{0}, std::uint64_t{1}, n - 2, n - 1}) {
    for (const OpKind k : {OpKind::Rx, OpKind::Ry, OpKind::Rz}) {
      dag.add_op(gate(k, {var(kNames[(q + static_cast<std::uint64_t>(k)) % 4])}), {q});
    }
    dag.add_op(OpType(OpKind::CNOT), {q, (q + 1) % n});
  }
  const std::vector<PauliTerm> obs = random_observable(n, seed);
  const ParamValues values = values_for(dag, seed);
  std::string out;
  for (const bool cache : {true, false}) {
    // A limit of the maximum forces cache and a limit of 0 forces recompute whenever any gate is
    // trainable.
    auto got = adjoint_gradient_with_limit(dag, obs, values, cache ? std::numeric_limits<std::uint64_t>::max() : 0);
    // An error message is returned as mismatch text, so the caller's comparison with "" fails.
    if (!got) return got.error().message;
    const std::vector<double> want = testref::separate_pass_gradient(dag, obs, values, cache);
    for (std::size_t k = 0; k < want.size(); ++k) {
      // Comparing bit patterns catches even a difference in the last bit.
      if (std::bit_cast<std::uint64_t>(got->gradients[k]) != std::bit_cast<std::uint64_t>(want[k])) {
        out += fmt::format("n={} workers={} cache={} {}: {} vs {}\n", n, workers, cache, got->names[k],
                           got->gradients[k], want[k]);
      }
    }
  }
  return out;
}

// Serial spans, pool chunks, and chunks of 2 mod 4 amplitudes at stride 1 (six workers),
// which keep the separate passes.
TEST(AdjointGradient, OnePassStepsGiveTheBitsOfSeparatePasses) {
  // (n, workers) pairs: serial runs at 12, 13 and 16 qubits, then 4 and 6 workers at 16.
  const std::pair<std::uint64_t, int> cases[] = {{12, 1}, {13, 1}, {16, 1}, {16, 4}, {16, 6}};
  std::uint64_t seed = 40;
  // Each case uses its own seed, so the circuits differ.
  for (const auto& [n, workers] : cases) EXPECT_EQ(one_pass_mismatches(n, workers, seed++), "");
}

// The same with version 2 of the pair kernels (form B), chosen once per process.
TEST(AdjointGradient, OnePassStepsFollowThePairKernelVersion) {
  // The kernel version is fixed once per process, so the environment must be set before a new
  // process starts.
  kq::test::expect_in_fresh_process({{"KQ_PAIR_V2", "1"}}, [] {
    return one_pass_mismatches(12, 1, 50) + one_pass_mismatches(16, 4, 51);
  });
}

}  // namespace
}  // namespace kq::adjoint
