// Shot runs: golden histograms from an independent Python transcription (its own ChaCha12,
// tests/dynamic_reference.py), histograms of random dynamic circuits against the exact
// outcome distribution of a branching reference, the classical-bit rules, and refusals.
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "kq/ir/base/bitstring.h"
#include "kq/ir/base/failure.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/dynamic_run.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using testing::cd;
using testing::ScopedWorkers;
using Counts = std::map<std::string, std::uint64_t>;

// Copies the histogram into an ordered std::map, so comparisons with the expected counts ignore
// ShotHistogram's iteration order.
Counts run(const QuantumDAG& dag, std::uint64_t shots, std::uint64_t seed) {
  const auto counts = testing::expect_value(simulate_dynamic_shots(dag, shots, seed));
  return Counts(counts.begin(), counts.end());
}

// A one-parameter gate with the constant angle t.
OpType angle(OpKind kind, double t) { return OpType(kind, {ParamExpr::constant(t)}); }

void add_cond(QuantumDAG& dag, OpType op, std::initializer_list<std::uint64_t> qubits, std::uint64_t bit,
              std::uint64_t value) {
  // Attaches a condition: the gate runs only when classical bit `bit` equals `value`.
  dag.add_gate_cond(std::move(op), std::vector<std::uint64_t>(qubits), bit, value);
}

// FEED_FORWARD of tests/dynamic_reference.py.
QuantumDAG feed_forward() {
  QuantumDAG dag(3, 3);
  dag.add_op(OpKind::H, {0});
  dag.add_op(angle(OpKind::Ry, 1.1), {1});
  dag.add_op(OpKind::CNOT, {0, 2});
  // After the H and CNOT above, qubits 0 and 2 are equal, so this measurement into bit 0 also
  // fixes qubit 2 before its reset.
  dag.add_measure(0, 0);
  // Feed-forward: X on qubit 1 runs only in shots where bit 0 came out 1.
  add_cond(dag, OpKind::X, {1}, 0, 1);
  dag.add_op(OpKind::Reset, {2});
  dag.add_op(angle(OpKind::Ry, 0.7), {2});
  dag.add_op(OpKind::H, {0});
  dag.add_op(OpKind::Measure, {1});  // no classical bit: writes bit 1
  // Reads bit 1, which the Measure of qubit 1 just above has written.
  add_cond(dag, angle(OpKind::Rx, 0.5), {2}, 1, 1);
  // A conditioned MeasureAll: only when bit 0 is 0 does it collapse all three qubits and overwrite
  // bits 0 to 2.
  add_cond(dag, OpKind::MeasureAll, {}, 0, 0);
  dag.add_op(OpKind::H, {1});
  return dag;
}

// NO_MEASUREMENT of tests/dynamic_reference.py.
QuantumDAG no_measurement() {
  // No classical bits and no measurement, so each shot spends exactly one draw, on the final
  // sample.
  QuantumDAG dag(2, 0);
  dag.add_op(angle(OpKind::Ry, 0.3), {0});
  dag.add_op(OpKind::CNOT, {0, 1});
  dag.add_op(angle(OpKind::Rx, 1.9), {1});
  return dag;
}

TEST(DynamicRun, GoldenHistogramsOfIndependentTranscription) {
  struct Case {
    const char* name;
    QuantumDAG dag;
    std::uint64_t seed;
    Counts expected;
  };
  // Every case adds up to 40 shots, e.g. 7 + 9 + 6 + 8 + 2 + 4 + 3 + 1 for seed 7; a key missing
  // from a map got no shots.
  const Case cases[] = {
      {"feed_forward/7",
       feed_forward(),
       7,
       {{"000", 7}, {"001", 9}, {"010", 6}, {"011", 8}, {"100", 2}, {"101", 4}, {"110", 3}, {"111", 1}}},
      {"feed_forward/2024",
       feed_forward(),
       2024,
       {{"000", 10}, {"001", 8}, {"010", 5}, {"011", 13}, {"101", 2}, {"110", 2}}},
      {"no_measurement/11", no_measurement(), 11, {{"00", 8}, {"01", 1}, {"10", 31}}},
  };
  // The same counts are expected with one and with four workers, since the result depends only on
  // the seed.
  for (int workers : {1, 4}) {
    ScopedWorkers w(workers);
    for (const Case& c : cases) EXPECT_EQ(run(c.dag, 40, c.seed), c.expected) << c.name << " workers " << workers;
  }
}

// Exact outcome distribution of a dynamic circuit: every measurement splits the run into
// its two weighted branches; the final basis states are weighted by |amplitude|^2.
std::vector<double> exact_distribution(const QuantumDAG& dag) {
  struct Branch {
    double weight;
    std::vector<cd> state;
    std::vector<std::uint64_t> bits;
  };
  const std::uint64_t n = dag.n_qubits(), len = std::uint64_t{1} << n;
  // One branch of weight 1 on |0...0> with every classical bit 0, as each shot starts.
  std::vector<Branch> branches(1, {1.0, std::vector<cd>(len, 0.0), std::vector<std::uint64_t>(dag.n_cbits(), 0)});
  branches[0].state[0] = 1.0;
  // Splits every branch on qubit q; `on_outcome(branch, outcome)` finishes each half.
  auto split = [&](std::vector<Branch>& in, std::uint64_t q, auto on_outcome) {
    // Each input branch yields up to two outputs, one per outcome.
    std::vector<Branch> out;
    for (Branch& b : in) {
      for (std::uint64_t outcome : {0, 1}) {
        Branch half = b;
        double p = 0;
        for (std::uint64_t i = 0; i < len; ++i) {
          // Zeroes the amplitudes whose bit q disagrees with the outcome; p then holds that
          // outcome's probability within the branch.
          if (((i >> q) & 1) != outcome) half.state[i] = 0;
          p += std::norm(half.state[i]);
        }
        // Outcomes of negligible probability are dropped, which also avoids dividing by sqrt(0).
        if (p < 1e-14) continue;
        for (cd& a : half.state) a /= std::sqrt(p);
        // Renormalises the state and moves its probability into the weight, so the weights times
        // the final probabilities still sum to 1.
        half.weight *= p;
        on_outcome(half, outcome);
        out.push_back(std::move(half));
      }
    }
    in = std::move(out);
  };
  for (const DagNode* node : dag.topological_ops()) {
    const OpKind kind = node->op.kind();
    if (kind == OpKind::Barrier) continue;
    std::vector<Branch> skipped, active;
    for (Branch& b : branches) {
      // Conditions are decided per branch, since branches differ in their classical bits.
      const bool runs = !node->condition || b.bits[node->condition->cbit] == node->condition->value;
      (runs ? active : skipped).push_back(std::move(b));
    }
    // MeasureAll has no qubits; q is not used for it.
    const std::uint64_t q = node->qubits.empty() ? 0 : node->qubits[0];
    if (kind == OpKind::Measure) {
      // The same bit rule as the engine: with no classical bit, the bit numbered like the qubit is
      // written.
      const std::uint64_t bit = node->clbits.empty() ? q : node->clbits[0];
      split(active, q, [&](Branch& b, std::uint64_t o) { b.bits[bit] = o; });
    } else if (kind == OpKind::Reset) {
      split(active, q, [&](Branch& b, std::uint64_t o) {
        // Reset: a branch with outcome 1 is flipped back to |0> with X.
        if (o) b.state = testing::reference_apply(b.state, {q}, OpType(OpKind::X).matrix());
      });
    } else if (kind == OpKind::MeasureAll) {
      // Splits on every qubit in turn, giving up to 2^n branches from each active one.
      for (std::uint64_t m = 0; m < n; ++m) split(active, m, [&](Branch& b, std::uint64_t o) { b.bits[m] = o; });
    } else {
      for (Branch& b : active) b.state = testing::reference_apply(b.state, node->qubits, node->op.matrix());
    }
    // Skipped branches pass through unchanged; the order of branches does not affect the weighted
    // sum.
    branches = std::move(skipped);
    for (Branch& b : active) branches.push_back(std::move(b));
  }
  std::vector<double> p(len, 0.0);
  for (const Branch& b : branches) {
    // Adds each branch's final probabilities, weighted by the probability of reaching that branch.
    for (std::uint64_t i = 0; i < len; ++i) p[i] += b.weight * std::norm(b.state[i]);
  }
  return p;
}

// A seeded dynamic circuit on three qubits: gates, measurements with and without classical
// bits, resets, conditioned gates and measurements, and a MeasureAll now and then.
QuantumDAG random_dynamic_circuit(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&](std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng); };
  auto theta = [&] { return std::uniform_real_distribution<double>(-3.0, 3.0)(rng); };
  QuantumDAG dag(3, 4);
  int measurements = 0;
  for (int step = 0; step < 14; ++step) {
    // other is q + 1 or q + 2 modulo 3, never q: q = 2 with pick(2) = 0 gives other = 0.
    const std::uint64_t q = pick(3), other = (q + 1 + pick(2)) % 3;
    // After five measurement-like operations only cases 0 to 3 (gates) remain, which bounds the
    // branching of the exact reference.
    switch (pick(measurements < 5 ? 8 : 4)) {
      case 0:
        dag.add_op(angle(pick(2) ? OpKind::Rx : OpKind::Ry, theta()), {q});
        break;
      case 1:
        if (pick(2)) {
          dag.add_op(OpKind::H, {q});
        } else {
          dag.add_op(OpKind::CNOT, {q, other});
        }
        break;
      case 2:
        dag.add_op(OpType(OpKind::Cu, {ParamExpr::constant(theta()), ParamExpr::constant(theta()),
                                       ParamExpr::constant(theta())}),
                   {q, other});
        break;
      case 3:
        // Values run from 0 to 2; value 2 never holds, so some conditioned rotations never run.
        add_cond(dag, angle(OpKind::Ry, theta()), {q}, pick(4), pick(3));
        break;
      case 4:
        dag.add_measure(q, pick(4)), ++measurements;
        break;
      case 5:
        dag.add_op(OpKind::Measure, {q}), ++measurements;
        break;
      case 6:
        dag.add_op(OpKind::Reset, {q}), ++measurements;
        break;
      default:
        if (pick(2)) {
          // Four classical bits cover the three bits that MeasureAll writes.
          add_cond(dag, OpKind::MeasureAll, {}, pick(4), pick(2));
        } else {
          add_cond(dag, OpKind::Measure, {q}, pick(4), pick(2));
        }
        ++measurements;
        break;
    }
  }
  return dag;
}

// Shot counts against probabilities: within 5 sigma, and never a key of probability 0.
void expect_matches(const Counts& counts, const std::vector<double>& p, std::uint64_t shots, unsigned n,
                    const std::string& what) {
  std::uint64_t total = 0, possible = 0;
  for (std::uint64_t i = 0; i < p.size(); ++i) {
    const std::string key = format_bitstring(i, 0, n);
    const std::uint64_t got = counts.contains(key) ? counts.at(key) : 0;
    total += got;
    // A key of probability 0 must never be drawn.
    if (p[i] < 1e-12) {
      EXPECT_EQ(got, 0u) << what << " key " << key;
      continue;
    }
    ++possible;
    // Binomial mean and standard deviation: for p = 0.5 and 20000 shots the mean is 10000, sigma
    // is about 70.7 and the tolerance about 354; the extra 1 covers a tiny sigma.
    const double mean = p[i] * shots, sigma = std::sqrt(shots * p[i] * (1 - p[i]));
    EXPECT_LE(std::abs(static_cast<double>(got) - mean), 5 * sigma + 1) << what << " key " << key;
  }
  EXPECT_EQ(total, shots) << what;
  // No more distinct keys than possible outcomes, which together with the per-key checks rules out
  // stray keys.
  EXPECT_LE(counts.size(), possible) << what;
}

TEST(DynamicRun, HistogramsFollowExactOutcomeDistribution) {
  constexpr std::uint64_t kShots = 20000;
  for (std::uint64_t seed : {31, 32, 33, 34, 35, 36}) {
    const QuantumDAG dag = random_dynamic_circuit(seed);
    // The run seed 1000 + seed differs from the seed that built the circuit.
    expect_matches(run(dag, kShots, 1000 + seed), exact_distribution(dag), kShots, 3,
                   "seed " + std::to_string(seed));
  }
}

TEST(DynamicRun, WholeStateCircuitsSampleTheirFinalProbabilities) {
  // Resets at the start and terminal measurements leave |psi|^2 of the planned run unchanged.
  constexpr std::uint64_t kShots = 20000;
  for (const auto& [seed, n] : {std::pair<std::uint64_t, unsigned>{41, 3}, {42, 4}, {43, 5}}) {
    const QuantumDAG dag = testing::random_circuit(seed, n, 20);
    // Final amplitudes of the whole-state run; their norms are the probabilities the shots should
    // follow.
    auto state = simulate_statevector(dag);
    ASSERT_TRUE(state.has_value());
    std::vector<double> p;
    for (const cd& a : *state) p.push_back(std::norm(a));
    expect_matches(run(dag, kShots, seed), p, kShots, n, "seed " + std::to_string(seed));
  }
}

// Deterministic outcomes: each circuit gives one key in every shot.
TEST(DynamicRun, ClassicalBitRules) {
  struct Case {
    const char* name;
    QuantumDAG dag;
    std::string key;
  };
  auto make = [](std::uint64_t n, std::uint64_t cbits, auto build) {
    QuantumDAG dag(n, cbits);
    build(dag);
    return dag;
  };
  // Keys print qubit n - 1 first: in the second case only qubit 0 ends set, index 1, printed "01";
  // after "reset after X" only qubit 1 is set, printed "10".
  const Case cases[] = {
      {"measure without bit writes the bit of its qubit",
       make(2, 2,
            [](QuantumDAG& d) {
              d.add_op(OpKind::X, {0});
              d.add_op(OpKind::Measure, {0});
              add_cond(d, OpKind::X, {1}, 0, 1);
            }),
       "11"},
      {"measure with a bit writes that bit only",
       make(2, 2,
            [](QuantumDAG& d) {
              d.add_op(OpKind::X, {0});
              d.add_measure(0, 1);
              add_cond(d, OpKind::X, {1}, 0, 1);
            }),
       "01"},
      {"condition on the written bit",
       make(2, 2,
            [](QuantumDAG& d) {
              d.add_op(OpKind::X, {0});
              d.add_measure(0, 1);
              add_cond(d, OpKind::X, {1}, 1, 1);
            }),
       "11"},
      {"condition value 2 never holds",
       make(2, 1,
            [](QuantumDAG& d) {
              d.add_op(OpKind::X, {0});
              d.add_measure(0, 0);
              add_cond(d, OpKind::X, {1}, 0, 2);
            }),
       "01"},
      {"bits restart at 0 every shot",
       make(1, 1, [](QuantumDAG& d) { add_cond(d, OpKind::X, {0}, 0, 0); }), "1"},
      {"reset after X",
       make(2, 0,
            [](QuantumDAG& d) {
              d.add_op(OpKind::X, {0});
              d.add_op(OpKind::X, {1});
              d.add_op(OpKind::Reset, {0});
            }),
       "10"},
      {"conditioned reset skipped",
       make(1, 1,
            [](QuantumDAG& d) {
              d.add_op(OpKind::X, {0});
              add_cond(d, OpKind::Reset, {0}, 0, 1);
            }),
       "1"},
      {"MeasureAll writes bit i for qubit i",
       make(2, 2,
            [](QuantumDAG& d) {
              d.add_op(OpKind::X, {1});
              d.add_op(OpKind::MeasureAll, {});
              add_cond(d, OpKind::X, {0}, 1, 1);
              add_cond(d, OpKind::X, {1}, 0, 1);
            }),
       "11"},
      // H, a skipped measurement, H: |0> again; measuring would give 0 or 1 at random.
      {"MeasureAll honours its condition",
       make(1, 1,
            [](QuantumDAG& d) {
              d.add_op(OpKind::H, {0});
              add_cond(d, OpKind::MeasureAll, {}, 0, 1);
              d.add_op(OpKind::H, {0});
            }),
       "0"},
      {"no qubits", make(0, 0, [](QuantumDAG&) {}), ""},
  };
  // 64 shots with seed 5; every shot must give the one expected key.
  for (const Case& c : cases) EXPECT_EQ(run(c.dag, 64, 5), (Counts{{c.key, 64}})) << c.name;
}

TEST(DynamicRun, SameSeedSameHistogramAtAnyWorkerCount) {
  // 16 qubits: the gates of every shot run on the pool when it has workers.
  QuantumDAG dag(16, 2);
  for (std::uint64_t q = 0; q < 16; q += 3) dag.add_op(angle(OpKind::Ry, 0.4 + 0.1 * q), {q});
  dag.add_op(OpKind::CNOT, {0, 15});
  dag.add_measure(15, 0);
  add_cond(dag, OpKind::H, {7}, 0, 1);
  dag.add_op(OpKind::Reset, {3});
  dag.add_op(OpType(OpKind::CCX), {0, 6, 14});
  Counts first;
  // One, four, then two workers; the first histogram is the reference for the other two.
  for (int workers : {1, 4, 2}) {
    ScopedWorkers w(workers);
    const Counts counts = run(dag, 24, 99);
    if (first.empty()) first = counts;
    EXPECT_EQ(counts, first) << "workers " << workers;
  }
  // A different seed must change the histogram, which shows the seed is really used.
  EXPECT_NE(run(dag, 24, 100), first);
}

TEST(DynamicRun, EdgesAndRefusals) {
  // Zero shots give an empty histogram.
  EXPECT_TRUE(run(QuantumDAG(3, 0), 0, 1).empty());
  // The qubit limit counts only once a shot runs.
  const QuantumDAG wide(59, 0);
  // 59 qubits is over the 58-qubit limit, yet 0 shots return before the limit is tested.
  EXPECT_TRUE(run(wide, 0, 1).empty());
  EXPECT_EQ(test::stop_message([&] { (void)simulate_dynamic_shots(wide, 1, 1); }), "capacity overflow");

  // 24 * 2^58 bytes (state and running sums): refused before anything is allocated.
  auto huge = simulate_dynamic_shots(QuantumDAG(58, 0), 1, 1);
  // 58 qubits passes the capacity test, and the 24 bytes per amplitude then fail the memory check.
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, ErrorKind::Memory);

  struct Refusal {
    const char* name;
    QuantumDAG dag;
  };
  auto make = [](std::uint64_t n, std::uint64_t cbits, auto build) {
    QuantumDAG dag(n, cbits);
    build(dag);
    return dag;
  };
  // Each of these shows up only while a shot runs: store rejects bit 1 of a one-bit register and
  // the third bit for MeasureAll, and building the Rx matrix needs t.
  const Refusal refusals[] = {
      {"measure into a missing bit", make(2, 1, [](QuantumDAG& d) { d.add_op(OpKind::Measure, {1}); })},
      {"MeasureAll with fewer bits than qubits", make(3, 2, [](QuantumDAG& d) { d.add_op(OpKind::MeasureAll, {}); })},
      {"unbound parameter",
       make(1, 0, [](QuantumDAG& d) { d.add_op(OpType(OpKind::Rx, {ParamExpr::variable("t")}), {0}); })},
  };
  for (const Refusal& r : refusals) {
    // All three stops surface as InternalFailure exceptions.
    EXPECT_THROW((void)simulate_dynamic_shots(r.dag, 3, 1), InternalFailure) << r.name;
  }
  // An operation no engine can apply is refused before any shot, as every engine does.
  const QuantumDAG custom = make(1, 0, [](QuantumDAG& d) { d.add_op(OpType::custom("mystery", {}), {0}); });
  // Refused with 0 shots as well, because the kind check comes before the zero-shot return.
  for (std::uint64_t shots : {0, 3}) {
    const auto r = simulate_dynamic_shots(custom, shots, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Value);
    EXPECT_EQ(r.error().message, "Custom operation 'mystery' on qubits [0] has no matrix and cannot be simulated");
  }
}

}  // namespace
}  // namespace kq::sv
