// Gate steps against the dense reference, serial against parallel, and the special paths.
#include <cstring>

#include <gtest/gtest.h>

#include "kq/ir/base/same_bits.test.h"
#include "kq/ir/plan/plan_testing.test.h"
#include "kq/ir/sv/gate_step.h"

namespace kq::sv {
namespace {

using testing::cd;

// Gaussian real and imaginary parts, fixed by seed, so tests sharing a seed and n start from the
// same 2^n amplitudes; the state is not normalised, which the linear checks below do not need.
std::vector<cd> random_state(std::uint64_t seed, std::uint64_t n) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g;
  std::vector<cd> s(std::size_t{1} << n);
  for (auto& a : s) a = cd(g(rng), g(rng));
  return s;
}

using test::same_bits;

// One parameterised case: a name that becomes the test suffix, the qubits in the order the gate
// sees them, and a builder that draws any random unitary from the test's generator.
struct GateCase {
  const char* name;
  std::vector<std::uint64_t> qubits;
  std::function<OpType(std::mt19937_64&)> op;
};

OpType fixed(OpKind k) { return OpType(k); }
OpType angled(OpKind k, double t) { return OpType(k, {ParamExpr::constant(t)}); }
// A random unitary of side 2^k, for example 8 by 8 for k = 3.
OpType unitary(std::mt19937_64& rng, int k) { return OpType::unitary(testing::random_unitary(rng, Eigen::Index{1} << k)); }

// Every qubit is below 11, and the list reaches each classifier path: H and Y as pairs (Y's
// off-diagonal entries are -i and i, not near one), Rz as Diag1, X as a flip, CZ, CRz and Rzz as
// Diag2, SWAP, ECR, Cu and random two-qubit unitaries as Dense2, CCX, CSWAP, and three- to
// five-qubit unitaries as Dense.
std::vector<GateCase> gate_cases() {
  return {
      {"HLow", {0}, [](auto&) { return fixed(OpKind::H); }},
      {"HHigh", {10}, [](auto&) { return fixed(OpKind::H); }},
      {"YDense", {4}, [](auto&) { return fixed(OpKind::Y); }},
      {"RzDiagonal", {3}, [](auto&) { return angled(OpKind::Rz, 0.9); }},
      {"RzHigh", {10}, [](auto&) { return angled(OpKind::Rz, -1.3); }},
      {"XLow", {0}, [](auto&) { return fixed(OpKind::X); }},
      {"XHigh", {7}, [](auto&) { return fixed(OpKind::X); }},
      {"UnitaryOneQubit", {6}, [](auto& r) { return unitary(r, 1); }},
      {"CnotUp", {0, 1}, [](auto&) { return fixed(OpKind::CNOT); }},
      {"CnotDown", {1, 0}, [](auto&) { return fixed(OpKind::CNOT); }},
      {"CnotWide", {3, 9}, [](auto&) { return fixed(OpKind::CNOT); }},
      {"CnotWideDown", {10, 0}, [](auto&) { return fixed(OpKind::CNOT); }},
      {"CzDiagonal", {2, 5}, [](auto&) { return fixed(OpKind::CZ); }},
      {"CrzDiagonalReversed", {9, 2}, [](auto&) { return angled(OpKind::CRz, 0.4); }},
      {"RzzHigh", {9, 10}, [](auto&) { return angled(OpKind::Rzz, 1.1); }},
      {"SwapDense", {1, 6}, [](auto&) { return fixed(OpKind::SWAP); }},
      {"EcrDenseReversed", {6, 1}, [](auto&) { return fixed(OpKind::ECR); }},
      {"CuDense", {0, 10}, [](auto&) { return OpType(OpKind::Cu, {ParamExpr::constant(0.3), ParamExpr::constant(1.2), ParamExpr::constant(-0.4)}); }},
      {"UnitaryTwoQubit", {8, 3}, [](auto& r) { return unitary(r, 2); }},
      {"Toffoli", {0, 1, 2}, [](auto&) { return fixed(OpKind::CCX); }},
      {"ToffoliScattered", {9, 2, 5}, [](auto&) { return fixed(OpKind::CCX); }},
      {"Cswap", {0, 1, 2}, [](auto&) { return fixed(OpKind::CSWAP); }},
      {"CswapScattered", {4, 10, 1}, [](auto&) { return fixed(OpKind::CSWAP); }},
      {"UnitaryThreeQubit", {2, 7, 4}, [](auto& r) { return unitary(r, 3); }},
      {"UnitaryFourQubit", {1, 8, 3, 10}, [](auto& r) { return unitary(r, 4); }},
      {"UnitaryFiveQubit", {0, 5, 9, 2, 6}, [](auto& r) { return unitary(r, 5); }},
  };
}

class GateStepCase : public ::testing::TestWithParam<GateCase> {};

// n = 11 with four workers: parallel pieces are real (two chunks of 1024 and more).
TEST_P(GateStepCase, MatchesReferenceSerialAndParallel) {
  const GateCase& c = GetParam();
  constexpr std::uint64_t n = 11;
  // The seed depends only on the qubit count, so random unitaries of equal width are the same
  // matrix in every run.
  std::mt19937_64 rng(1100 + c.qubits.size());
  const OpType op = c.op(rng);
  const Matrix m = op.matrix();
  const std::vector<cd> start = random_state(77, n);
  const std::vector<cd> want = testing::reference_apply(start, c.qubits, m);

  std::vector<cd> serial = start;
  apply_gate(serial.data(), serial.size(), c.qubits, op.kind(), m, false);
  // Against the reference only a tolerance is asked; against each other, serial and parallel must
  // agree to the bit, since splitting the work must not change any rounding.
  EXPECT_LT(testing::max_diff(serial, want), 1e-12);

  testing::ScopedWorkers workers(4);
  std::vector<cd> parallel = start;
  apply_gate(parallel.data(), parallel.size(), c.qubits, op.kind(), m, true);
  EXPECT_TRUE(same_bits(serial, parallel));
}

// Each instance is named after its case, for example
// Kinds/GateStepCase.MatchesReferenceSerialAndParallel/CnotWide.
INSTANTIATE_TEST_SUITE_P(Kinds, GateStepCase, ::testing::ValuesIn(gate_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The dense paths written out: member j = M(j,0) a_0 + M(j,1) a_1 + ... summed left to
// right, every product as (xr yr - xi yi, xr yi + xi yr) with each operation rounded.
std::vector<cd> dense_transcription(const std::vector<cd>& state, const std::vector<std::uint64_t>& qubits,
                                    const Matrix& m) {
  const std::size_t k = qubits.size();
  const std::uint64_t dim = std::uint64_t{1} << k;
  // Places bit t of the local index, counted from its most significant end, on qubit qubits[t]:
  // for k = 2, qubits {8, 3} and l = 2 (binary 10), only bit 8 is set.
  auto member = [&](std::uint64_t base, std::uint64_t l) {
    for (std::size_t t = 0; t < k; ++t) {
      if ((l >> (k - 1 - t)) & 1) base |= std::uint64_t{1} << qubits[t];
    }
    return base;
  };
  std::uint64_t gate_bits = 0;
  for (std::uint64_t q : qubits) gate_bits |= std::uint64_t{1} << q;
  std::vector<cd> out = state;
  for (std::uint64_t base = 0; base < state.size(); ++base) {
    // Only indices with every gate bit clear start a group, so each group of 2^k amplitudes is
    // written once; reads come from state and writes go to out, so no group sees another's result.
    if (base & gate_bits) continue;
    for (std::uint64_t j = 0; j < dim; ++j) {
      double re = 0, im = 0;
      for (std::uint64_t c = 0; c < dim; ++c) {
        const cd x = m(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(c)), y = state[member(base, c)];
        const double pr = x.real() * y.real() - x.imag() * y.imag();
        const double pi = x.real() * y.imag() + x.imag() * y.real();
        // The sum starts from the first product itself rather than from adding it to zero, which
        // would turn a negative zero positive and break the bit comparison.
        re = c == 0 ? pr : re + pr;
        im = c == 0 ? pi : im + pi;
      }
      out[member(base, j)] = cd(re, im);
    }
  }
  return out;
}

TEST(GateStep, DenseGatesRoundInTheirFixedOrder) {
  // Serial and parallel alike; a different summation order or a fused product changes bits.
  const std::vector<std::uint64_t> cases[] = {{8, 3}, {0, 10}, {2, 7, 4}, {1, 8, 3, 10}};
  std::mt19937_64 rng(1106);
  for (const auto& qubits : cases) {
    const Matrix m = testing::random_unitary(rng, Eigen::Index{1} << qubits.size());
    const std::vector<cd> start = random_state(78, 11);
    const std::vector<cd> want = dense_transcription(start, qubits, m);
    testing::ScopedWorkers workers(4);
    for (bool parallel : {false, true}) {
      std::vector<cd> s = start;
      apply_gate(s.data(), s.size(), qubits, OpKind::Unitary, m, parallel);
      EXPECT_TRUE(same_bits(s, want)) << qubits.size() << " qubits, parallel " << parallel;
    }
  }
}

// Entries within 1e-15 of an exact X still take the flip path, which exchanges amplitudes without
// multiplying, so each output must equal, byte for byte, the input at the index with bit q
// toggled.
TEST(GateStep, NearlyExactBitFlipMovesAmplitudesUnchanged) {
  Matrix x(2, 2);
  // Every entry lies 1e-15 from 0 or 1, below the 1e-14 threshold that small and near_one test
  // with hypot.
  x << cd(1e-15, 0), cd(1 + 1e-15, 0), cd(1 - 1e-15, 0), cd(0, 1e-15);
  for (std::uint64_t q : {0u, 1u, 3u}) {
    const std::vector<cd> start = random_state(5, 4);
    std::vector<cd> s = start;
    const std::uint64_t qs[] = {q};
    apply_gate(s.data(), s.size(), qs, OpKind::Unitary, x, false);
    for (std::uint64_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(std::memcmp(&s[i], &start[i ^ (std::uint64_t{1} << q)], sizeof(cd)), 0) << q << " " << i;
    }
  }
}

TEST(GateStep, TinyOffDiagonalsAreTreatedAsDiagonal) {
  // 1e-15 is below the threshold (the off-diagonal terms are ignored exactly); 1e-14 is not.
  for (const auto& [off, diagonal] : {std::pair{1e-15, true}, std::pair{1e-14, false}}) {
    Matrix m(2, 2), d(2, 2);
    // The threshold is strict: an off-diagonal of exactly 1e-14 is not small, so that matrix takes
    // the pair path and its rounding differs from the diagonal one.
    m << cd(0.6, 0.8), cd(off, 0), cd(0, off), cd(0, 1);
    d << cd(0.6, 0.8), 0, 0, cd(0, 1);
    const std::vector<cd> start = random_state(6, 3);
    std::vector<cd> a = start, b = start;
    const std::uint64_t qs[] = {1};
    apply_gate(a.data(), a.size(), qs, OpKind::Unitary, m, false);
    apply_gate(b.data(), b.size(), qs, OpKind::Unitary, d, false);
    EXPECT_EQ(same_bits(a, b), diagonal) << off;
  }
}

TEST(GateStep, MatrixSmallerThanReadStopsBeforeChanging) {
  struct Case {
    std::vector<std::uint64_t> qubits;
    OpKind kind;
    Eigen::Index side;
  };
  // Each matrix is one size short of what its path reads: one qubit needs side 2, two need 4,
  // three need 8 through the dense product's own check, and four need 16.
  const Case cases[] = {{{0}, OpKind::Custom, 1}, {{0, 2}, OpKind::Custom, 1}, {{2, 0, 1}, OpKind::Unitary, 4},
                        {{0, 1, 2, 3}, OpKind::Unitary, 8}, {{1, 2}, OpKind::Unitary, 2}};
  for (const Case& c : cases) {
    const std::vector<cd> start = random_state(8, 4);
    std::vector<cd> s = start;
    const Matrix m = Matrix::Identity(c.side, c.side);
    EXPECT_THROW(apply_gate(s.data(), s.size(), c.qubits, c.kind, m, false), InternalFailure) << c.qubits.size();
    // The throw must come before any amplitude is touched.
    EXPECT_TRUE(same_bits(s, start));
  }
}

TEST(GateStep, NoQubitsLeavesStateUnchanged) {
  const std::vector<cd> start = random_state(9, 3);
  std::vector<cd> s = start;
  // With no qubits the classifier returns no action and never reads the matrix, so even the phase
  // i leaves every amplitude as it was.
  apply_gate(s.data(), s.size(), {}, OpKind::Unitary, Matrix::Constant(1, 1, cd(0, 1)), false);
  EXPECT_TRUE(same_bits(s, start));
}

}  // namespace
}  // namespace kq::sv
