// Pauli expectations: small states with known values, random states against the dense
// Pauli matrix built by Kronecker products, the batch's summation order against a scalar
// emulation bit for bit, the refusal of X or Y codes beyond the state, and the State
// handle's paired order against the batch's.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/scoped_workers.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/pauli_expectation.h"
#include "kq/ir/sv/statevector_run.h"

namespace kq::sv {
namespace {

using testing::cd;
using Codes = std::vector<std::uint8_t>;

std::vector<double> batch(const QuantumDAG& dag, std::vector<Codes> strings) {
  return testing::expect_value(pauli_expectation_batch(dag, std::move(strings)));
}

QuantumDAG circuit(std::uint64_t n, std::initializer_list<std::pair<OpKind, std::vector<std::uint64_t>>> gates) {
  QuantumDAG dag(n, 0);
  for (const auto& [kind, qubits] : gates) dag.add_op(kind, qubits);
  return dag;
}

TEST(PauliExpectation, KnownStates) {
  struct Case {
    const char* name;
    QuantumDAG dag;
    std::vector<Codes> strings;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"S H |0>", circuit(1, {{OpKind::H, {0}}, {OpKind::S, {0}}}), {{2}, {1}, {3}, {}}, {1, 0, 0, 1}},
      {"H |0>", circuit(1, {{OpKind::H, {0}}}), {{1}, {2}, {3}}, {1, 0, 0}},
      {"|1>", circuit(1, {{OpKind::X, {0}}}), {{3}, {1}, {0}, {3, 3, 3}, {7}}, {-1, 0, 1, -1, 1}},
      {"Sdg H |0>", circuit(1, {{OpKind::H, {0}}, {OpKind::Sdg, {0}}}), {{2}}, {-1}},
      // Qubit 1 set: (3, 0) is Z on qubit 0, (0, 3) Z on qubit 1.
      {"|10>", circuit(2, {{OpKind::X, {1}}}), {{3, 0}, {0, 3}, {3, 3}, {0, 0, 3}}, {1, -1, -1, 1}},
      {"Bell", circuit(2, {{OpKind::H, {0}}, {OpKind::CNOT, {0, 1}}}), {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {3}},
       {1, -1, 1, 0, 0}},
      {"empty list", circuit(2, {{OpKind::H, {0}}}), {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = batch(c.dag, c.strings);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-14) << c.name << " #" << i;
  }
}

// <psi|P|psi> with P built as a Kronecker product of 2x2 Paulis, qubit 0 rightmost.
double dense_reference(const std::vector<cd>& psi, const Codes& codes, std::uint64_t n) {
  Matrix p = Matrix::Identity(1, 1);
  for (std::uint64_t q = 0; q < n; ++q) {
    Matrix f(2, 2);
    const std::uint8_t c = q < codes.size() ? codes[q] : 0;
    if (c == 1) {
      f << 0, 1, 1, 0;
    } else if (c == 2) {
      f << 0, cd(0, -1), cd(0, 1), 0;
    } else if (c == 3) {
      f << 1, 0, 0, -1;
    } else {
      f << 1, 0, 0, 1;
    }
    p = kronecker_product(f, p);
  }
  const Eigen::Map<const Eigen::VectorXcd> v(psi.data(), static_cast<Eigen::Index>(psi.size()));
  return (v.adjoint() * p * v)(0, 0).real();
}

// The sum as written: per k, c_k from a walk over the positions, then the two products.
double scalar_emulation(const std::vector<cd>& psi, const Codes& codes) {
  double sum = 0.0;
  for (std::uint64_t k = 0; k < psi.size(); ++k) {
    std::uint64_t kp = k;
    cd c(1.0, 0.0);
    for (std::size_t l = 0; l < codes.size() && l < 64; ++l) {
      const bool set = (k >> l) & 1;
      if (codes[l] == 1 || codes[l] == 2) kp ^= std::uint64_t{1} << l;
      if (codes[l] == 2) c *= set ? cd(0, -1) : cd(0, 1);
      if (codes[l] == 3 && set) c = -c;
    }
    const cd z = c * psi[k];
    const double term = z.real() * psi[kp].real() + z.imag() * psi[kp].imag();
    sum += term;
  }
  return sum;
}

TEST(PauliExpectation, RandomStatesAgainstDenseAndScalarReferences) {
  for (const auto& [seed, n] : {std::pair<std::uint64_t, std::uint64_t>{71, 3}, {72, 5}, {73, 6}}) {
    const QuantumDAG dag = testing::random_circuit(seed, n, 25);
    const std::vector<cd> psi = testing::reference_simulate(dag);
    std::mt19937_64 rng(seed);
    std::vector<Codes> strings;
    for (int s = 0; s < 40; ++s) {
      // Mostly 0-3, sometimes another code (identity); some short, some long with Z/I tails.
      Codes codes(std::uniform_int_distribution<std::uint64_t>(0, n + 3)(rng));
      for (std::size_t l = 0; l < codes.size(); ++l) {
        const auto v = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 9)(rng));
        codes[l] = l >= n ? (v % 2 ? 3 : v) : static_cast<std::uint8_t>(v <= 3 ? v : (v == 9 ? 200 : v % 4));
        if (l >= n && (codes[l] == 1 || codes[l] == 2)) codes[l] = 0;
      }
      strings.push_back(codes);
    }
    const std::vector<double> got = batch(dag, strings);
    auto state = simulate_statevector(dag);
    ASSERT_TRUE(state.has_value());
    const std::vector<cd> engine_psi(state->begin(), state->end());
    ASSERT_EQ(got.size(), strings.size());
    for (std::size_t s = 0; s < strings.size(); ++s) {
      EXPECT_NEAR(got[s], dense_reference(psi, strings[s], n), 1e-12) << "seed " << seed << " string " << s;
      EXPECT_EQ(got[s], scalar_emulation(engine_psi, strings[s])) << "seed " << seed << " string " << s;
    }
  }
}

TEST(PauliExpectation, FlipsBeyondTheStateAreRefused) {
  const QuantumDAG dag = circuit(2, {{OpKind::H, {0}}});
  struct Case {
    Codes codes;
    std::string message;
  };
  const Case refused[] = {
      {{0, 0, 1}, "Pauli string 1 has X at position 2, but the circuit has only 2 qubits"},
      {{3, 3, 3, 0, 2}, "Pauli string 1 has Y at position 4, but the circuit has only 2 qubits"},
      {Codes(70, 0), ""},
  };
  for (const Case& c : refused) {
    Codes codes = c.codes;
    if (c.message.empty()) codes[69] = 1;  // far beyond 64 bits
    auto r = pauli_expectation_batch(dag, {{1}, codes});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Value);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
    // The evaluation itself refuses before reading: a state of 4 amplitudes and the string.
    const std::vector<cd> psi(4, cd(0.5, 0));
    EXPECT_THROW((void)string_value_for_batch(psi, codes), InternalFailure);
    EXPECT_THROW((void)string_value_for_state(psi, codes), InternalFailure);
  }
  // Z and identity codes beyond the state act on nothing, also past 64 positions.
  Codes tail(80, 3);
  tail[0] = 1, tail[1] = 0;
  EXPECT_NEAR(batch(dag, {tail})[0], 1.0, 1e-15);
}

TEST(PauliExpectation, SimulationFailuresPassThrough) {
  // The circuit is simulated even for an empty list, so its refusal shows.
  QuantumDAG dag(1, 1);
  dag.add_measure(0, 0);
  dag.add_gate_cond(OpKind::X, std::vector<std::uint64_t>{0}, 0, 1);
  auto r = pauli_expectation_batch(dag, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Value);
}

// --- The State handle's order ---

std::vector<cd> random_state(unsigned n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<cd> a(std::size_t{1} << n);
  for (auto& x : a) x = {g(rng), g(rng)};
  return a;
}

// The State handle's paired one-read sum against the batch's index-order sum, for every
// kind of string and qubit counts on both sides of the block and chunk sizes.
TEST(ObservableExpectation, AgreesWithTheIndexOrderSum) {
  for (const unsigned n : {0u, 1u, 3u, 9u, 17u}) {
    const auto a = random_state(n, 7 + n);
    std::mt19937_64 rng(n);
    for (int s = 0; s < 12; ++s) {
      std::vector<std::uint8_t> codes(n);
      for (auto& c : codes) c = static_cast<std::uint8_t>(rng() % 5);
      const double want = string_value_for_batch(a, codes);
      const double got = string_value_for_state(a, codes);
      EXPECT_NEAR(got, want, 1e-12 * (1 << std::min(n, 10u))) << "n=" << n;
    }
  }
}

TEST(ObservableExpectation, TermsAreWeightedByTheRealPartOfPhaseTimesCoefficient) {
  const std::vector<cd> a = {cd(1, 0) / std::sqrt(2.0), cd(0, 1) / std::sqrt(2.0)};  // +i eigenstate of Y
  const std::vector<PauliTerm> terms = {{{2}, 0.5, 3.0}, {{}, 2.0, -1.0}, {{3}, 1.0, 0.0}};
  EXPECT_NEAR(observable_expectation(a, terms).value(), 0.5 + 2.0, 1e-15);
  EXPECT_EQ(observable_expectation(a, {}).value(), 0.0);
}

TEST(ObservableExpectation, BitsDoNotDependOnTheWorkerCount) {
  const auto a = random_state(18, 3);
  const std::vector<std::uint8_t> codes = {1, 2, 3, 0, 3, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3};
  double one, many;
  {
    test::ScopedWorkers w(1);
    one = string_value_for_state(a, codes);
  }
  {
    test::ScopedWorkers w(4);
    many = string_value_for_state(a, codes);
  }
  EXPECT_EQ(one, many);
}

}  // namespace
}  // namespace kq::sv
