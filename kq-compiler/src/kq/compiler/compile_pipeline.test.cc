/*
 * Exercises the compile pipeline from the outside. One test captures the pass names it logs and
 * compares them with the list each target should produce. Another compiles random circuits and
 * checks that only native gates sit on device links and that the unitary is unchanged up to phase,
 * once rows and columns are permuted by the routing layouts. Further tests check that a second
 * level-one compile adds nothing, that failures carry exact messages and kinds and leave the input
 * untouched, that twirling starts at level two, and that every pass keeps its own gates_out bound.
 */
#include "kq/compiler/compile_pipeline.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "kq/compiler/basic_decompose_pass.h"
#include "kq/compiler/basis_translation_pass.h"
#include "kq/compiler/commutative_cancellation_pass.h"
#include "kq/compiler/gate_cancellation_pass.h"
#include "kq/compiler/gate_fusion.h"
#include "kq/compiler/kak_synthesis.h"
#include "kq/compiler/pauli_twirl_pass.h"
#include "kq/compiler/rotation_merging_pass.h"
#include "kq/compiler/superconducting_decompose_pass.h"
#include "kq/ir/circuit/gate_catalogue.h"
#include "kq/compiler/circuit_testing.test.h"
#include "kq/ir/base/log.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/router/coupling_map.h"

namespace kq::compiler {
namespace {

using namespace test;
using Names = std::vector<std::string>;
using Links = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Records the pass names the pipeline announces while it lives.
class PassLog {
 public:
  // The sink keeps only Info records under the target "kq_compiler" whose text starts with the
  // prefix, and stores what follows the prefix. It captures `this`, so a PassLog must outlive
  // every compile it watches.
  PassLog() {
    log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
      constexpr std::string_view kPrefix = "Running pass: ";
      if (level == log::Level::Info && target == "kq_compiler" && message.starts_with(kPrefix)) {
        names.emplace_back(message.substr(kPrefix.size()));
      }
    });
  }
  // An empty sink is installed on destruction, so records logged later cannot write into the names
  // of a destroyed object.
  ~PassLog() { log::set_sink({}); }
  Names names;
};

// Links a chain of qubits in index order, e.g. n = 4 gives (0,1), (1,2), (2,3). Writing the test
// as q + 1 < n means n of 0 or 1 gives no links, instead of wrapping the unsigned n - 1.
Links line(std::uint64_t n) {
  Links out;
  for (std::uint64_t q = 0; q + 1 < n; ++q) out.emplace_back(q, q + 1);
  return out;
}

// The grid result is dereferenced without a check, so the call assumes grid() succeeds for the
// sizes the tests pass.
Links grid_links(std::uint64_t rows, std::uint64_t cols) { return router::CouplingMap::grid(rows, cols)->edges(); }

// The optimization level defaults to 1, the level at which no twirl runs.
Compiler target(Names native, std::uint64_t n, Links links, std::uint8_t level = 1) {
  return Compiler{"dev", std::move(native), n, std::move(links), level};
}

// Each case lists every announced name in order, including repeats, so an added, dropped or
// reordered pass fails here.
TEST(CompilePipeline, PassListsFollowTheTarget) {
  const Names pre = {"GateCancellationPass", "BasicDecomposePass"};
  const Names post = {"GateCancellationPass", "CommutativeCancellationPass", "KakSynthesis", "RotationMergingPass",
                      "GateFusion"};
  const auto cat = [](std::initializer_list<Names> parts) {
    Names out;
    for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* name;
    Compiler target;
    Names passes;
  };
  // The lower-case case shows that native names are matched exactly, so "sx" and "cx" do not
  // enable SuperconductingDecomposePass. "SX alone" shows that SX needs CX or CNOT beside it. At
  // level 255 with nothing native, the twirl still runs but no translation pass does.
  const std::vector<Case> cases = {
      {"nothing native, no links", target({}, 3, {}),
       cat({pre, {"RotationMergingPass", "GateFusion"}})},
      {"superconducting set", target({"SX", "CNOT", "RZ"}, 3, {}),
       cat({pre, {"SuperconductingDecomposePass", "BasisTranslationPass", "RotationMergingPass", "GateFusion",
                  "BasisTranslationPass"}})},
      {"lower-case names are other names", target({"sx", "cx"}, 3, {}),
       cat({pre, {"BasisTranslationPass", "RotationMergingPass", "GateFusion", "BasisTranslationPass"}})},
      {"SX alone", target({"SX"}, 3, {}, 0),
       cat({pre, {"BasisTranslationPass", "RotationMergingPass", "GateFusion", "BasisTranslationPass"}})},
      {"links and level 2", target({"CX", "RZ", "SX", "X"}, 3, line(3), 2),
       cat({pre,
            {"SuperconductingDecomposePass", "BasisTranslationPass", "RotationMergingPass", "GateFusion"},
            post,
            {"BasisTranslationPass", "GateCancellationPass", "PauliTwirlPass", "BasisTranslationPass"}})},
      {"level 255, nothing native", target({}, 3, line(3), 255),
       cat({pre, {"RotationMergingPass", "GateFusion"}, post, {"GateCancellationPass", "PauliTwirlPass"}})},
  };
  // In line(3), qubits 0 and 2 are not linked, so the CNOT on them makes routing do real work.
  const QuantumDAG dag = build(3, {{OpKind::H, {0}}, {OpKind::CNOT, {0, 2}}, {OpKind::SWAP, {1, 2}}});
  for (const Case& c : cases) {
    // A fresh log per case starts with no names. The compile result is dropped because only the
    // announced passes are compared.
    PassLog log;
    (void)c.target.compile(dag);
    EXPECT_EQ(log.names, c.passes) << c.name;
  }
  // A routing failure ends the compile before the post-routing list.
  PassLog log;
  // The circuit is three qubits wide on a two-qubit device. Routing fails, so the log holds only
  // the pre-routing list.
  const auto r = target({}, 2, line(2)).compile(dag);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Routing failed: Cannot route: circuit has 3 qubits but device has only 2");
  EXPECT_EQ(log.names, cat({pre, {"RotationMergingPass", "GateFusion"}}));
}

// The basis index that P_layout sends x to: bit l of x moves to bit layout[l].
Eigen::MatrixXcd relabel(const Eigen::MatrixXcd& w, const std::vector<std::uint64_t>& initial,
                         const std::vector<std::uint64_t>& final) {
  // Example: layout {2, 0, 1} and x = 0b011 send bit 0 to bit 2 (value 4) and bit 1 to bit 0
  // (value 1), so y = 5.
  const auto image = [](const std::vector<std::uint64_t>& layout, Eigen::Index x) {
    Eigen::Index y = 0;
    for (std::size_t l = 0; l < layout.size(); ++l) y |= ((x >> l) & 1) << layout[l];
    return y;
  };
  Eigen::MatrixXcd out(w.rows(), w.cols());
  for (Eigen::Index x = 0; x < w.rows(); ++x) {
    // Column z is an input basis state, placed where the logical qubits started. Row x is an
    // output, placed where they ended. So columns go through the initial layout and rows through
    // the final one.
    for (Eigen::Index z = 0; z < w.cols(); ++z) out(image(final, x), image(initial, z)) = w(x, z);
  }
  return out;
}

// The input circuit widened to `d` qubits.
QuantumDAG widened(const QuantumDAG& dag, std::uint64_t d) {
  // The second argument is the classical bit count. Ops are copied in topological order with
  // unchanged qubits, so the input and output unitaries have the same dimension even when the
  // device is wider than the circuit.
  QuantumDAG out(d, 0);
  for (const DagNode* n : dag.topological_ops()) out.add_op(n->op, n->qubits);
  return out;
}

TEST(CompilePipeline, RandomCircuitsKeepTheirUnitaryOnNativeGatesAndLinks) {
  struct Target {
    Names native;
    // The int only selects a link shape. The qubit count d follows from it below.
    int links;  // 0: none, 1: a line one wider than the circuit, 2: a 2 x 3 grid
  };
  const std::vector<Target> targets = {
      {{"CX", "RZ", "SX", "X"}, 1}, {{"CX", "RZ", "SX", "X"}, 0}, {{"CZ", "RZ", "SX"}, 0},
      {{"CZ", "RZ", "SX"}, 2},      {{"ECR", "RZ", "SX", "X"}, 1}, {{"CNOT", "RX", "RZ"}, 0},
      {{"CNOT", "RX", "RZ"}, 2},    {{"CX", "P", "SX"}, 1},        {{}, 1},
      {{}, 0},
  };
  // A fixed seed makes every round reproducible.
  RandomCircuits gen(51);
  int round = 0;
  for (const Target& t : targets) {
    // The round counter runs across all targets, so the level alternates 1, 2, 1, … via 1 + round
    // % 2 regardless of target.
    for (std::uint64_t n = 2; n <= 5; ++n, ++round) {
      const QuantumDAG dag = gen.make(n, 20 + gen.below(15));
      // A line one wider than the circuit leaves a spare qubit for routing. The 2 x 3 grid has 6
      // qubits, enough for n up to 5.
      const Links links = t.links == 0 ? Links{} : t.links == 1 ? line(n + 1) : grid_links(2, 3);
      const std::uint64_t d = t.links == 0 ? n : t.links == 1 ? n + 1 : 6;
      const Compiler c = target(t.native, d, links, static_cast<std::uint8_t>(1 + round % 2));
      SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " qubits, level "
                                        << int(c.optimization_level));
      const auto r = compile_with_routing(c, dag);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      const NativeGateSet native(t.native);
      for (const DagNode* node : r->dag.topological_ops()) {
        // An empty native set accepts every gate, matching the pipeline, which skips the final
        // check in that case.
        EXPECT_TRUE(t.native.empty() || native.admits(node->op)) << node->op.name();
        if (node->qubits.size() == 2 && !links.empty()) {
          // The pair is ordered smaller qubit first, as line() stores its links, so a gate on (2,
          // 1) is looked up as (1, 2).
          const auto [a, b] = std::minmax(node->qubits[0], node->qubits[1]);
          EXPECT_NE(std::find(links.begin(), links.end(), std::pair{a, b}), links.end()) << a << "-" << b;
        }
      }
      Eigen::MatrixXcd want = dense_unitary(widened(dag, d));
      // Without routing, logical and physical qubits coincide and the wanted unitary is used as it
      // is.
      if (r->routing) want = relabel(want, r->routing->initial_layout, r->routing->final_layout);
      ASSERT_EQ(r->routing.has_value(), !links.empty());
      // The compiled circuit is widened as well, because it may use fewer qubits than d.
      EXPECT_LT(distance_up_to_phase(dense_unitary(widened(r->dag, d)), want), 1e-8);
    }
  }
}

// Counts gates acting on exactly two qubits, the entangling cost the unrouted branch below must
// not increase.
int two_qubit_gates(const std::vector<G>& gates) {
  return static_cast<int>(std::count_if(gates.begin(), gates.end(), [](const G& g) { return g.qubits.size() == 2; }));
}

// |x − y| modulo 2π: fusion and translation do not wrap their sums, so the same rotation may
// come back a turn apart.
double angle_gap(double x, double y) {
  // Example: x = 3.1, y = −3.1 gives d = 6.2, then min(6.2, 2π − 6.2) ≈ 0.083.
  const double d = std::fmod(std::abs(x - y), 2 * std::numbers::pi);
  return std::min(d, 2 * std::numbers::pi - d);
}

TEST(CompilePipeline, CompilingTwiceAtLevelOneAddsNothing) {
  RandomCircuits gen(61);
  for (int round = 0; round < 12; ++round) {
    // n cycles 2, 3, 4, 5.
    const std::uint64_t n = 2 + static_cast<std::uint64_t>(round % 4);
    const QuantumDAG dag = gen.make(n, 25);
    // Even rounds route on a line with the CX set. Odd rounds use the CZ set with no links.
    const bool routed = round % 2 == 0;
    const Compiler c = routed ? target({"CX", "RZ", "SX", "X"}, n, line(n)) : target({"CZ", "RZ", "SX"}, n, {});
    const auto once = c.compile(dag);
    ASSERT_TRUE(once.has_value());
    // The first compile's output is fed back in, so any further rewrite shows as a difference.
    const auto twice = c.compile(*once);
    ASSERT_TRUE(twice.has_value());
    const std::vector<G> a = gates_of(*once), b = gates_of(*twice);
    if (!routed) {
      // Without links nothing cancels after the last fusion, so the second compile may
      // still remove two-qubit pairs that fusion left adjacent; it never adds a gate.
      EXPECT_LE(b.size(), a.size()) << "round " << round;
      EXPECT_LE(two_qubit_gates(b), two_qubit_gates(a)) << "round " << round;
      continue;
    }
    // With links, the gate list must match exactly in kind and qubits, and angles must match up to
    // whole turns.
    ASSERT_EQ(a.size(), b.size()) << "round " << round;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].op.kind(), b[i].op.kind()) << "round " << round << " gate " << i;
      EXPECT_EQ(a[i].qubits, b[i].qubits) << "round " << round << " gate " << i;
      // The loop is bounded by both parameter lists, so a length mismatch does not index past the
      // end.
      for (std::size_t p = 0; p < a[i].op.params().size() && p < b[i].op.params().size(); ++p) {
        EXPECT_LT(angle_gap(a[i].op.params()[p].value(), b[i].op.params()[p].value()), 1e-9) << "round " << round;
      }
    }
  }
}

TEST(CompilePipeline, Errors) {
  const QuantumDAG ccx = build(3, {{OpKind::CCX, {0, 1, 2}}});
  const QuantumDAG cswap = build(3, {{OpKind::CSWAP, {0, 1, 2}}});
  const QuantumDAG symbolic = build(2, {{rot(OpKind::CRx, ParamExpr::variable("t")), {0, 1}}, {OpKind::H, {0}}});
  const QuantumDAG plain = build(2, {{OpKind::X, {0}}, {OpKind::CNOT, {0, 1}}});
  struct Case {
    const char* name;
    Compiler target;
    const QuantumDAG& dag;
    std::string text;
    // Every case is a Runtime error except the self-link, which is a Value error.
    ErrorKind kind = ErrorKind::Runtime;
  };
  const std::vector<Case> cases = {
      {"CCX whatever is native", target({}, 3, {}), ccx, "Encountered unsupported gate CCX/Toffoli after decomposition"},
      {"CSWAP without links", target({"CX", "RZ", "SX"}, 3, {}), cswap,
       "Encountered unsupported gate CSWAP after decomposition"},
      {"CSWAP at routing", target({"CX", "RZ", "SX"}, 3, line(3)), cswap,
       "Routing failed: Cannot route gate CSWAP on 3 qubits: decompose it into one- and two-qubit gates first"},
      {"unbound controlled rotation", target({"CX", "RZ", "SX"}, 2, {}), symbolic,
       "Encountered unsupported gate CRx after decomposition"},
      {"a set without SX or RX", target({"H", "RZ", "CX"}, 2, {}), plain,
       "Encountered unsupported gate Rx after decomposition"},
      {"a self-link", target({}, 1, {{0, 0}}), plain, "self-link (0, 0) in coupling map", ErrorKind::Value},
  };
  // Each case checks the exact message and the error kind, and that compile left the caller's
  // circuit unchanged.
  for (const Case& c : cases) {
    const std::vector<G> before = gates_of(c.dag);
    const auto r = c.target.compile(c.dag);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().message(), c.text) << c.name;
    EXPECT_EQ(r.error().to_error().kind, c.kind) << c.name;
    EXPECT_EQ(gates_of(c.dag), before) << c.name;
  }
  // A link beyond the device stops inside the coupling map.
  EXPECT_EQ(kq::test::stop_message([&] { (void)target({}, 2, {{0, 2}}).compile(plain); }),
            "index out of bounds: the len is 2 but the index is 2");
  // Without links a circuit wider than the device compiles.
  EXPECT_TRUE(target({}, 1, {}).compile(plain).has_value());
}

// Twelve CNOTs cycling over (0,1), (1,2), (2,0) give cancellation and fusion something to work on.
TEST(CompilePipeline, OnlyLevelTwoAndAboveTwirl) {
  QuantumDAG dag(3, 0);
  for (int i = 0; i < 12; ++i) dag.add_op(OpKind::CNOT, {std::uint64_t(i % 3), std::uint64_t((i + 1) % 3)});
  const auto l0 = target({"CX", "RZ", "SX", "X"}, 3, {}, 0).compile(dag);
  const auto l1 = target({"CX", "RZ", "SX", "X"}, 3, {}, 1).compile(dag);
  ASSERT_TRUE(l0 && l1);
  // Level 0 and level 1 run the same passes here, so their outputs must be identical.
  EXPECT_EQ(gates_of(*l0), gates_of(*l1));
  const auto a = target({"CX", "RZ", "SX", "X"}, 3, {}, 2).compile(dag);
  const auto b = target({"CX", "RZ", "SX", "X"}, 3, {}, 2).compile(dag);
  ASSERT_TRUE(a && b);
  // Each level-two compile seeds its twirl from a fresh random draw, so two runs are expected to
  // differ.
  EXPECT_NE(gates_of(*a), gates_of(*b));
  // The twirled circuit must still implement the input unitary up to phase.
  EXPECT_LT(distance_up_to_phase(dense_unitary(*a), dense_unitary(dag)), 1e-9);
}


// The pipeline refuses a circuit before a pass by that pass's bound on its output: every
// pass must keep it, for every kind under every native set, and on random circuits.
TEST(CompilePipeline, EveryPassKeepsItsBoundOnGatesOut) {
  // The empty set is included so passes also run with no native gates.
  const std::vector<Names> natives = {{},
                                      {"RZ", "SX", "X", "CX"},
                                      {"RZ", "SX", "X", "ECR"},
                                      {"RX", "RY", "RZ", "CZ"},
                                      {"U", "CX"},
                                      {"H", "S", "T", "CNOT"},
                                      {"RZ", "RX", "CZ"},
                                      {"P", "SX", "CZ"},
                                      {"RZ", "SX", "RY", "CX"}};
  constexpr double kPi = std::numbers::pi;
  std::vector<QuantumDAG> circuits;
  for (const GateInfo& info : gate_catalogue()) {
    // The circuit list is built only from kinds with a matrix and a fixed, non-zero arity, and
    // excludes CCX.
    if (!info.matrix || !info.fixed_arity || info.arity == 0 || info.kind == OpKind::CCX) continue;
    // Each kind takes the first n_params angles from three sets: generic values, multiples of π,
    // and all zeros.
    for (const std::vector<ParamExpr>& angles : {std::vector<ParamExpr>{0.3, 0.7, 1.1},
                                                std::vector<ParamExpr>{kPi / 2, -kPi, kPi / 4},
                                                std::vector<ParamExpr>{0.0, 0.0, 0.0}}) {
      const OpType op = info.n_params ? OpType(info.kind, {angles.begin(), angles.begin() + info.n_params})
                                      : OpType(info.kind);
      std::vector<std::uint64_t> qubits(info.arity);
      // Qubits are given in reverse, e.g. arity 3 gives {2, 1, 0}, so passes see non-ascending
      // qubit lists.
      for (std::uint64_t q = 0; q < info.arity; ++q) qubits[q] = info.arity - 1 - q;
      circuits.push_back(build(info.arity, {{op, qubits}}));
    }
  }
  const Matrix entangling = OpType(OpKind::CRx, {0.4}).matrix() * OpType(OpKind::Rzz, {1.2}).matrix();
  circuits.push_back(build(2, {{OpType::unitary(entangling), {1, 0}}}));
  // A two-CNOT core with both its rotations and all four U gates around it.
  const auto u = [](double t, double p, double l) { return OpType(OpKind::U, {t, p, l}).matrix(); };
  // Local U gates around Rxx · Rzz form a two-qubit unitary, placed on qubits {1, 0}.
  const Matrix two_cnots = kronecker_product(u(0.3, 0.7, 1.1), u(0.5, 0.2, 0.9)) * OpType(OpKind::Rxx, {0.6}).matrix() *
                           OpType(OpKind::Rzz, {0.4}).matrix() * kronecker_product(u(1.3, 0.4, 0.1), u(0.8, 1.7, 0.6));
  circuits.push_back(build(2, {{OpType::unitary(two_cnots), {1, 0}}}));
  RandomCircuits gen(11);
  // Three random circuits of 60 gates on 2 to 4 qubits.
  for (std::uint64_t n = 2; n <= 4; ++n) circuits.push_back(gen.make(n, 60));
  for (const Names& native : natives) {
    std::vector<std::unique_ptr<Pass>> passes;
    passes.push_back(std::make_unique<GateCancellationPass>());
    passes.push_back(std::make_unique<BasicDecomposePass>());
    passes.push_back(std::make_unique<SuperconductingDecomposePass>());
    passes.push_back(std::make_unique<BasisTranslationPass>(native));
    passes.push_back(std::make_unique<RotationMergingPass>());
    passes.push_back(std::make_unique<GateFusion>());
    passes.push_back(std::make_unique<CommutativeCancellationPass>());
    passes.push_back(std::make_unique<KakSynthesis>());
    passes.push_back(std::make_unique<PauliTwirlPass>(7));
    for (const QuantumDAG& c : circuits) {
      for (const auto& p : passes) {
        // Every pass gets a clone of the original circuit, not the previous pass's output.
        QuantumDAG dag = c.clone();
        // The bound is read from the same input the pass then runs on.
        const std::uint64_t bound = p->gates_out(dag);
        ASSERT_TRUE(p->run(dag).has_value()) << p->name();
        // The label names the circuit's first gate and the native set's size.
        EXPECT_LE(gates_of(dag).size(), bound) << p->name() << " on " << gates_of(c)[0] << "... under "
                                               << native.size() << " natives";
      }
    }
  }
}

}  // namespace
}  // namespace kq::compiler
