/*
 * Tests kak_synthesize and weyl_coordinates against named gates with known Weyl points,
 * Haar-random unitaries, products built around gates with repeated eigenvalues, and non-unitary
 * input. Each result is multiplied back through sequence_matrix, compared with the target up to
 * phase at 1e-9, and checked to fit the gate order of kak_longest_form.
 */
#include "kq/compiler/two_qubit_kak.h"

#include <numbers>
#include <random>

#include <Eigen/QR>
#include <gtest/gtest.h>

namespace kq::compiler {
namespace {

constexpr double kPi = std::numbers::pi;

// Qubit 0 is passed as a, so it is the more significant index bit in every test matrix.
Unitary4 gate(OpType op, std::vector<std::uint64_t> qubits) { return matrix_on_pair(op, qubits, 0); }
// Each factor multiplies on the left, so the first one listed acts first: product({A, B}) is B·A.
Unitary4 product(std::initializer_list<Unitary4> later_last) {
  Unitary4 u = Unitary4::Identity();
  for (const Unitary4& g : later_last) u = g * u;
  return u;
}

// Haar-random by QR of a complex Gaussian matrix with R's diagonal phases divided out.
Unitary4 haar(std::mt19937_64& rng) {
  std::normal_distribution<double> n;
  Unitary4 z;
  for (int i = 0; i < 16; ++i) z(i / 4, i % 4) = Complex(n(rng), n(rng));
  Eigen::HouseholderQR<Unitary4> qr(z);
  const Unitary4 q = qr.householderQ();
  const Unitary4 r = qr.matrixQR().triangularView<Eigen::Upper>();
  // Scaling Q's columns by the unit phases of R's diagonal makes the factorisation unique, and
  // that gives the Haar distribution.
  Unitary4 d = Unitary4::Zero();
  for (int i = 0; i < 4; ++i) d(i, i) = r(i, i) / std::abs(r(i, i));
  return q * d;
}

int cnots(const ReplacementSequence& seq) {
  int n = 0;
  for (const Replacement& r : seq) n += r.op.kind() == OpKind::CNOT ? 1 : 0;
  return n;
}

// Whether `seq` is kak_longest_form for its CNOT count with some gates left out: the same
// kinds on the same qubits, in the same order.
bool within_longest_form(const ReplacementSequence& seq, std::uint64_t a, std::uint64_t b) {
  // The form is chosen by the sequence's own CNOT count and then matched greedily as a
  // subsequence. For the one-CNOT result [CNOT(a,b)], the scan skips U(a) and U(b) and matches at
  // index 2.
  const ReplacementSequence form = kak_longest_form(cnots(seq), a, b);
  std::size_t at = 0;
  for (const Replacement& g : seq) {
    while (at < form.size() && (form[at].op.kind() != g.op.kind() || form[at].qubits != g.qubits)) ++at;
    if (at == form.size()) return false;
    ++at;
  }
  return true;
}

// One named block: its matrix, the expected CNOT count and the expected canonical coordinates.
struct KakCase {
  const char* name;
  Unitary4 u;
  int cnots;
  std::array<double, 3> weyl;
};

TEST(TwoQubitKak, NamedBlocksAreRebuiltWithTheirCnotCountAndCoordinates) {
  const Unitary4 cx = gate(OpKind::CNOT, {0, 1}), xc = gate(OpKind::CNOT, {1, 0});
  const Unitary4 cz = gate(OpKind::CZ, {0, 1}), h1 = gate(OpKind::H, {1});
  const Unitary4 local = product({gate(OpType(OpKind::U, {0.3, -1.2, 2.0}), {0}), gate(OpType(OpKind::Ry, {0.8}), {1})});
  // Rzz(0.4) gets half its angle, 0.2, and CP(1.1) on the reversed pair gets a quarter of its
  // angle, 0.275. In both cases the value sits in the first coordinate and the other two are zero.
  const std::vector<KakCase> cases = {
      {"identity", Unitary4::Identity(), 0, {0, 0, 0}},
      {"local gates", local, 0, {0, 0, 0}},
      {"CNOT", cx, 1, {kPi / 4, 0, 0}},
      {"reversed CNOT between locals", product({local, xc, local.adjoint()}), 1, {kPi / 4, 0, 0}},
      {"CNOT cubed", product({cx, cx, cx}), 1, {kPi / 4, 0, 0}},
      {"CZ H CZ", product({cz, h1, cz}), 1, {kPi / 4, 0, 0}},
      {"CNOT both ways", product({cx, xc}), 2, {kPi / 4, kPi / 4, 0}},
      {"iSWAP", gate(OpKind::ISWAP, {0, 1}), 2, {kPi / 4, kPi / 4, 0}},
      {"SWAP", gate(OpKind::SWAP, {0, 1}), 3, {kPi / 4, kPi / 4, kPi / 4}},
      {"CNOT three ways", product({cx, xc, cx}), 3, {kPi / 4, kPi / 4, kPi / 4}},
      {"Rzz(0.4)", gate(OpType(OpKind::Rzz, {0.4}), {0, 1}), 2, {0.2, 0, 0}},
      {"CP(1.1)", gate(OpType(OpKind::CP, {1.1}), {1, 0}), 2, {0.275, 0, 0}},
      {"ECR", gate(OpKind::ECR, {0, 1}), 1, {kPi / 4, 0, 0}},
  };
  for (const KakCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::array<double, 3>> w = weyl_coordinates(c.u);
    ASSERT_TRUE(w.has_value());
    // Coordinates are compared at 1e-9, which is tighter than the 1e-8 tolerance used by the
    // canonical form and cnot_count.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*w)[i], c.weyl[i], 1e-9) << "coordinate " << i;
    const std::optional<ReplacementSequence> seq = kak_synthesize(c.u, 0, 1);
    ASSERT_TRUE(seq.has_value());
    EXPECT_EQ(cnots(*seq), c.cnots);
    EXPECT_LT(distance_up_to_phase(sequence_matrix(*seq, 0), c.u), 1e-9);
    EXPECT_TRUE(within_longest_form(*seq, 0, 1));
  }
}

TEST(TwoQubitKak, HaarRandomBlocksNeedThreeCnotsAndAreReproduced) {
  // The fixed seed makes the 200 draws the same on every run. A generic unitary has a nonzero
  // third coordinate, so each one needs three CNOTs.
  std::mt19937_64 rng(7);
  for (int r = 0; r < 200; ++r) {
    const Unitary4 u = haar(rng);
    // Qubits 3 and 1 put a above b, so the reversed order is exercised. Every emitted gate must
    // stay on those two qubits.
    const std::optional<ReplacementSequence> seq = kak_synthesize(u, 3, 1);
    ASSERT_TRUE(seq.has_value()) << "round " << r;
    EXPECT_EQ(cnots(*seq), 3) << "round " << r;
    EXPECT_LT(distance_up_to_phase(sequence_matrix(*seq, 3), u), 1e-9) << "round " << r;
    EXPECT_TRUE(within_longest_form(*seq, 3, 1)) << "round " << r;
    for (const Replacement& g : *seq) {
      for (const std::uint64_t q : g.qubits) EXPECT_TRUE(q == 3 || q == 1);
    }
  }
}

TEST(TwoQubitKak, DegenerateSpectraAreReproduced) {
  // Products of the special gates with local layers: spectra with repeated eigenvalues.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  // The six cores are cycled by r % 6, and each is sandwiched between random U layers. Only
  // reproduction and gate order are checked, not the CNOT count.
  const std::vector<Unitary4> cores = {gate(OpKind::CNOT, {0, 1}),           gate(OpKind::ISWAP, {0, 1}),
                                       gate(OpKind::SWAP, {0, 1}),           gate(OpType(OpKind::Rxx, {kPi / 2}), {0, 1}),
                                       gate(OpType(OpKind::CRx, {0.3}), {1, 0}), Unitary4::Identity()};
  for (int r = 0; r < 120; ++r) {
    const Unitary4 k1 = product({gate(OpType(OpKind::U, {angle(rng), angle(rng), angle(rng)}), {0}),
                                 gate(OpType(OpKind::U, {angle(rng), angle(rng), angle(rng)}), {1})});
    const Unitary4 k2 = product({gate(OpType(OpKind::U, {angle(rng), angle(rng), angle(rng)}), {0}),
                                 gate(OpType(OpKind::U, {angle(rng), angle(rng), angle(rng)}), {1})});
    const Unitary4 u = k1 * cores[r % cores.size()] * k2;
    const std::optional<ReplacementSequence> seq = kak_synthesize(u, 0, 1);
    ASSERT_TRUE(seq.has_value()) << "round " << r;
    EXPECT_LT(distance_up_to_phase(sequence_matrix(*seq, 0), u), 1e-9) << "round " << r;
    EXPECT_TRUE(within_longest_form(*seq, 0, 1)) << "round " << r;
  }
}

TEST(TwoQubitKak, NonUnitaryInputIsRefused) {
  Unitary4 m = Unitary4::Identity();
  // This matrix is upper triangular with a unit diagonal, so its determinant is 1 and passes the
  // determinant test in magic_form. Its refusal must come from a later step.
  m(0, 1) = 0.5;
  EXPECT_FALSE(kak_synthesize(m, 0, 1).has_value());
  // The zero matrix has determinant 0, which is under the 1e-12 bound, so magic_form returns none.
  EXPECT_FALSE(kak_synthesize(Unitary4::Zero(), 0, 1).has_value());
}

}  // namespace
}  // namespace kq::compiler
