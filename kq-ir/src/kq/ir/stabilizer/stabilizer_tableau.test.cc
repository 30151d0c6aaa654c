/*
 * Tests StabilizerTableau by building tableaus from gate lists (by name or by OpKind), reading
 * back their bit matrices and checking Pauli expectation values. The bit matrices hold 2n rows of
 * n entries, row-major: destabilizers first, then stabilizers, with one sign bit per row. The
 * tests cover refused gates, which must leave those bits unchanged, and the MEASURE and RESET
 * marks that later refusals depend on. Every catalogue Clifford rule is also compared with
 * conjugation by the gate's dense matrix, which pauli_rows and conjugate compute.
 */
#include "kq/ir/stabilizer/stabilizer_tableau.h"

#include <array>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/circuit/gate_catalogue.h"

namespace kq {
namespace {

using Qubits = std::vector<std::uint64_t>;
using Bytes = std::vector<std::uint8_t>;

// Any refusal of the list is reported as a test failure carrying the refusal's message.
StabilizerTableau build(std::size_t n, std::vector<TableauGate> gates) {
  auto t = StabilizerTableau::from_gate_list(n, gates);
  EXPECT_TRUE(t) << t.error().message;
  return std::move(*t);
}

// Pauli string from text, qubit 0 first: "XZ" is X on 0 and Z on 1.
double expval(const StabilizerTableau& t, std::string_view paulis) {
  // Y sets both bits. Qubits past the end of `paulis` keep both bits 0, which reads as I: "XZ" on
  // three qubits gives px {1,0,0} and pz {0,1,0}.
  Bytes px(t.n(), 0), pz(t.n(), 0);
  for (std::size_t j = 0; j < paulis.size(); ++j) {
    px[j] = paulis[j] == 'X' || paulis[j] == 'Y';
    pz[j] = paulis[j] == 'Z' || paulis[j] == 'Y';
  }
  return t.pauli_expval(px, pz);
}

TEST(StabilizerTableau, NewTableauIsTheIdentityInRowOrder) {
  // For n = 2 the destabilizer rows 0 and 1 are X0 and X1, and the stabilizer rows 2 and 3 are Z0
  // and Z1. That gives the identity in the upper half of x and the lower half of z, with all four
  // signs +.
  const auto bits = StabilizerTableau(2).to_bit_matrices();
  EXPECT_EQ(bits.x, (Bytes{1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(bits.z, (Bytes{0, 0, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(bits.r, (Bytes{0, 0, 0, 0}));
  const StabilizerTableau empty(0);
  const auto none = empty.to_bit_matrices();
  EXPECT_TRUE(none.x.empty() && none.z.empty() && none.r.empty());
  EXPECT_EQ(empty.pauli_expval({}, {}), 1.0);
  // The limit is inclusive: 1024 qubits are accepted and 1025 stop construction with the message.
  EXPECT_EQ(StabilizerTableau(1024).n(), 1024u);
  EXPECT_EQ(test::stop_message([] { StabilizerTableau t(1025); }), "Tableau supports n ≤ 1024");
}

TEST(StabilizerTableau, PauliExpectationsOfSmallStates) {
  struct Case {
    const char* what;
    std::size_t n;
    std::vector<TableauGate> gates;
    const char* pauli;
    double want;
  };
  // A stabilizer state gives +1 or -1 for a Pauli in its stabilizer group and 0 otherwise. For the
  // Bell state, XX and ZZ stabilize it, and YY = -(XX)(ZZ) gives -1, while Z0 anticommutes with XX
  // and gives 0.
  const std::vector<Case> cases = {
      {"fresh Z0", 2, {}, "ZI", 1.0},
      {"fresh X0", 2, {}, "XI", 0.0},
      {"fresh identity", 2, {}, "II", 1.0},
      {"flipped Z0", 2, {{"X", {0}}}, "ZI", -1.0},
      {"Bell XX", 2, {{"H", {0}}, {"CX", {0, 1}}}, "XX", 1.0},
      {"Bell ZZ", 2, {{"H", {0}}, {"CX", {0, 1}}}, "ZZ", 1.0},
      {"Bell YY", 2, {{"H", {0}}, {"CX", {0, 1}}}, "YY", -1.0},
      {"Bell Z0", 2, {{"H", {0}}, {"CX", {0, 1}}}, "ZI", 0.0},
      {"SX twice", 1, {{"SX", {0}}, {"SX", {0}}}, "Z", -1.0},
      {"SX then SXDG", 1, {{"SX", {0}}, {"SXDG", {0}}}, "Z", 1.0},
      {"H S is +Y", 1, {{"H", {0}}, {"S", {0}}}, "Y", 1.0},
      {"H S Z is -Y", 1, {{"H", {0}}, {"S", {0}}, {"Z", {0}}}, "Y", -1.0},
      {"SWAP on equal qubits", 2, {{"X", {1}}, {"SWAP", {1, 1}}}, "IZ", -1.0},
      {"extra qubits ignored", 3, {{"H", {0, 1}}, {"CX", {0, 1, 2}}}, "XXI", 1.0},
      {"CY then CY", 2, {{"H", {0}}, {"CY", {0, 1}}, {"CY", {0, 1}}}, "XI", 1.0},
      {"same-word CZ", 2, {{"H", {0}}, {"H", {1}}, {"CZ", {1, 0}}}, "XZ", 1.0},
      {"far-word CX", 130, {{"H", {129}}, {"CX", {129, 3}}}, "", 1.0},
  };
  for (const auto& c : cases) {
    const auto t = build(c.n, c.gates);
    EXPECT_EQ(expval(t, c.pauli), c.want) << c.what;
  }
  // H on 129 then CX into 3 leaves Z3 Z129 in the stabilizer group, so the expectation is +1.
  const auto t = build(130, {{"H", {129}}, {"CX", {129, 3}}});
  std::string zz(130, 'I');
  zz[3] = 'Z', zz[129] = 'Z';
  EXPECT_EQ(expval(t, zz), 1.0);
  // Only the lowest bit of each byte counts: 3 reads as 1 and 2 as 0.
  const StabilizerTableau one(1);
  // px 2 reads as 0 and pz 3 as 1, which is Z on a fresh qubit: +1. The swapped bytes give X,
  // which has expectation 0.
  EXPECT_EQ(one.pauli_expval(Bytes{2}, Bytes{3}), 1.0);
  EXPECT_EQ(one.pauli_expval(Bytes{3}, Bytes{2}), 0.0);
}

// Each case starts from H on qubit 1 (plus any `before` gates), so the "unchanged" check compares
// against a tableau that is not the identity. Names are case-sensitive, and "T" and "I" are
// refused although "ID" is accepted.
TEST(StabilizerTableau, RefusedGatesLeaveTheTableauUnchanged) {
  struct Case {
    std::vector<TableauGate> before;
    TableauGate gate;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{}, {"h", {0}}, "Unsupported gate: h"},
      {{}, {"cx", {0, 1}}, "Unsupported gate: cx"},
      {{}, {"T", {0}}, "Unsupported gate: T"},
      {{}, {"I", {0}}, "Unsupported gate: I"},
      {{}, {"H", {3}}, "H on qubits [3]: qubit 3 is out of range for a tableau of 3 qubits"},
      {{}, {"SWAP", {0, 64}}, "SWAP on qubits [0, 64]: qubit 64 is out of range for a tableau of 3 qubits"},
      {{}, {"CX", {1, 1}}, "CX on qubits [1, 1]: the two qubits must differ"},
      {{}, {"CZ", {2, 2}}, "CZ on qubits [2, 2]: the two qubits must differ"},
      {{{"MEASURE", {0, 1}}},
       {"CNOT", {2, 1}},
       "CNOT acts on qubit 1 after a MEASURE of it; the tableau holds only the unitary part of a circuit"},
      {{{"H", {2}}},
       {"RESET", {0, 2}},
       "RESET of qubit 2 follows a gate on it; the tableau cannot reset a qubit that may have left state 0"},
  };
  for (const auto& c : cases) {
    std::vector<TableauGate> gates = {{"H", {1}}};
    gates.insert(gates.end(), c.before.begin(), c.before.end());
    auto t = build(3, gates);
    const auto before = t.to_bit_matrices();
    // Every refusal returns a Value error, and the x, z and r bits must match the snapshot taken
    // before the call.
    const auto r = t.apply_gate(c.gate.first, c.gate.second);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, ErrorKind::Value);
    EXPECT_EQ(r.error().message, c.message);
    const auto after = t.to_bit_matrices();
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.z, after.z);
    EXPECT_EQ(before.r, after.r);
  }
  // Too few qubits stops the call before any change.
  StabilizerTableau t(2);
  // Too few qubits is a stop, not a returned error, and the tableau stays the fresh identity.
  EXPECT_EQ(test::stop_message([&] { (void)t.apply_gate("CX", Qubits{0}); }), "CX needs 2 qubits, got 1");
  EXPECT_EQ(t.to_bit_matrices().x, StabilizerTableau(2).to_bit_matrices().x);
}

TEST(StabilizerTableau, NoOpNamesAndMeasurementMarks) {
  StabilizerTableau t(2);
  // These four names succeed with an empty qubit list.
  for (const char* name : {"ID", "BARRIER", "MEASURE", "RESET"}) EXPECT_TRUE(t.apply_gate(name, Qubits{}));
  EXPECT_TRUE(t.apply_gate("RESET", Qubits{0}));  // untouched qubit: still 0
  EXPECT_TRUE(t.apply_gate("H", Qubits{0}));
  // Measuring qubit 0 marks it. From then on, ID and BARRIER on it still succeed, while Z on it is
  // refused.
  EXPECT_TRUE(t.apply_gate("MEASURE", Qubits{0}));
  EXPECT_TRUE(t.apply_gate("MEASURE", Qubits{0, 5}));  // measured again; qubits beyond n name nothing
  EXPECT_TRUE(t.apply_gate("X", Qubits{1}));
  EXPECT_TRUE(t.apply_gate("ID", Qubits{0}));
  EXPECT_TRUE(t.apply_gate("BARRIER", Qubits{0, 1}));
  EXPECT_FALSE(t.apply_gate("Z", Qubits{0}));
  // The marks travel with copies.
  StabilizerTableau copy = t;
  // The copy carries the measurement mark of qubit 0, so CZ touching it is refused. The X applied
  // to qubit 1 before the copy still shows as IZ = -1.
  EXPECT_FALSE(copy.apply_gate("CZ", Qubits{1, 0}));
  EXPECT_EQ(expval(copy, "IZ"), -1.0);
}

TEST(StabilizerTableau, FromGateListStopsAtTheFirstFailure) {
  const std::vector<TableauGate> gates = {{"H", {0}}, {"T", {1}}, {"X", {1}}};
  // The whole call fails on the first unsupported gate: no partial tableau is returned, and the X
  // after it is never reached.
  const auto t = StabilizerTableau::from_gate_list(2, gates);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "Unsupported gate: T");
  EXPECT_EQ(test::stop_message([] { (void)StabilizerTableau::from_gate_list(1025, {}); }),
            "Tableau supports n ≤ 1024");
}

// The Pauli string of `codes` (0 I, 1 X, 2 Y, 3 Z per qubit) as a dense matrix, qubit 0 the
// most significant bit as in the catalogue's matrices.
RowList pauli_rows(const std::vector<int>& codes) {
  using C = std::complex<double>;
  // The 2x2 matrices of I, X, Y and Z, each flattened row-major and indexed by code.
  static const std::array<std::array<C, 4>, 4> one = {{{1, 0, 0, 1}, {0, 1, 1, 0}, {0, C(0, -1), C(0, 1), 0},
                                                       {1, 0, 0, -1}}};
  const std::size_t k = codes.size(), d = std::size_t{1} << k;
  RowList m(d, std::vector<C>(d));
  for (std::size_t r = 0; r < d; ++r) {
    for (std::size_t c = 0; c < d; ++c) {
      C v = 1;
      for (std::size_t q = 0; q < k; ++q) {
        // Qubit q takes bit k-1-q of the row and column, so the product is the Kronecker product
        // with qubit 0 most significant. For codes {1,3}, m[r][c] = X[r>>1][c>>1] * Z[r&1][c&1].
        const std::size_t rb = (r >> (k - 1 - q)) & 1, cb = (c >> (k - 1 - q)) & 1;
        v *= one[codes[q]][2 * rb + cb];
      }
      m[r][c] = v;
    }
  }
  return m;
}

// U P U^dagger for the dense rows of U and P.
RowList conjugate(const RowList& u, const RowList& p) {
  const std::size_t d = u.size();
  RowList up(d, std::vector<Complex>(d)), out(d, std::vector<Complex>(d));
  for (std::size_t i = 0; i < d; ++i)
    for (std::size_t j = 0; j < d; ++j)
      for (std::size_t l = 0; l < d; ++l) up[i][j] += u[i][l] * p[l][j];
  // The second product multiplies by U^dagger, whose entry (l, j) is conj(u[j][l]).
  for (std::size_t i = 0; i < d; ++i)
    for (std::size_t j = 0; j < d; ++j)
      for (std::size_t l = 0; l < d; ++l) out[i][j] += up[i][l] * std::conj(u[j][l]);
  return out;
}

// Every kind with a Clifford rule in the catalogue, applied to a fresh tableau, maps the
// destabilizer X_q and the stabilizer Z_q to U X_q U^dagger and U Z_q U^dagger of the
// kind's own matrix: the rule data checked against the matrix data, kind by kind.
TEST(StabilizerTableau, EveryCliffordRuleConjugatesPaulisAsItsMatrix) {
  int checked = 0;
  for (const GateInfo& g : gate_catalogue()) {
    const std::string_view steps = clifford_rule(g.kind);
    // The tableau names exactly the kinds with a rule and the two marks.
    const bool named = !g.names[static_cast<std::size_t>(NameDialect::Tableau)].empty();
    EXPECT_EQ(named, !steps.empty() || g.kind == OpKind::Measure || g.kind == OpKind::Reset) << g.debug_name;
    // Kinds without a rule, and those whose rule text is ".", have no conjugation to compare.
    if (steps.empty() || steps == ".") continue;
    // The arity read from the rule text must agree with the catalogue's arity.
    const std::size_t k = clifford_arity(steps);
    EXPECT_EQ(k, g.arity) << g.debug_name;
    StabilizerTableau t(k);
    ASSERT_TRUE(t.apply_gate(g.kind, k == 1 ? Qubits{0} : Qubits{0, 1})) << g.debug_name;
    const TableauBits bits = t.to_bit_matrices();
    const RowList u = g.matrix({});
    for (std::size_t row = 0; row < 2 * k; ++row) {
      std::vector<int> generator(k, 0);
      // Rows below k are the destabilizers X_q (code 1) and the rest are the stabilizers Z_q (code
      // 3). For k = 2, row 3 is Z on qubit 1.
      generator[row % k] = row < k ? 1 : 3;
      const RowList image = conjugate(u, pauli_rows(generator));
      std::vector<int> codes(k);
      for (std::size_t q = 0; q < k; ++q) {
        const bool x = bits.x[row * k + q], z = bits.z[row * k + q];
        // The (x, z) bits (1,0), (1,1) and (0,1) map to X, Y and Z.
        codes[q] = x ? (z ? 2 : 1) : (z ? 3 : 0);
      }
      // A set r bit means the image is the negated Pauli, so the expected matrix is scaled by -1.
      const double sign = bits.r[row] ? -1.0 : 1.0;
      const RowList want = pauli_rows(codes);
      for (std::size_t i = 0; i < want.size(); ++i)
        for (std::size_t j = 0; j < want.size(); ++j)
          EXPECT_NEAR(std::abs(image[i][j] - sign * want[i][j]), 0.0, 1e-12) << g.debug_name << " row " << row;
    }
    ++checked;
  }
  // The count fixes how many kinds carry a non-trivial rule.
  EXPECT_EQ(checked, 12);  // H S Sdg X Y Z SX SXdg CNOT CZ CY SWAP
}

TEST(StabilizerTableau, KindsAreNamedByTheirTableauOrRecordNames) {
  struct Case {
    OpKind kind;
    Qubits qubits;
    const char* message;
  };
  // Refusals name a kind by its tableau name where it has one (CNOT reads "CX", Sdg reads "SDG").
  // Otherwise they use its record name, as with RX, CCX and UNKNOWN.
  const Case cases[] = {
      {OpKind::CNOT, {1, 1}, "CX on qubits [1, 1]: the two qubits must differ"},
      {OpKind::Sdg, {4}, "SDG on qubits [4]: qubit 4 is out of range for a tableau of 2 qubits"},
      {OpKind::T, {0}, "Unsupported gate: T"},
      {OpKind::Rx, {0}, "Unsupported gate: RX"},
      {OpKind::CCX, {0, 1, 0}, "Unsupported gate: CCX"},
      {OpKind::Custom, {0}, "Unsupported gate: UNKNOWN"},
  };
  for (const Case& c : cases) {
    StabilizerTableau t(2);
    const auto r = t.apply_gate(c.kind, c.qubits);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
  // By kind and by name, the same tableau.
  const std::vector<TableauGate> names = {{"H", {0}}, {"CNOT", {0, 2}}, {"SXDG", {1}}, {"CY", {2, 1}}, {"ID", {}},
                                          {"SWAP", {1, 1}}, {"S", {2}}, {"BARRIER", {}}};
  const std::vector<TableauOp> kinds = {{OpKind::H, {0}},    {OpKind::CNOT, {0, 2}}, {OpKind::SXdg, {1}},
                                        {OpKind::CY, {2, 1}}, {OpKind::Id, {}},       {OpKind::SWAP, {1, 1}},
                                        {OpKind::S, {2}},     {OpKind::Barrier, {}}};
  const auto a = build(3, names).to_bit_matrices();
  const auto b = StabilizerTableau::from_ops(3, kinds);
  ASSERT_TRUE(b);
  EXPECT_EQ(a.x, b->to_bit_matrices().x);
  EXPECT_EQ(a.z, b->to_bit_matrices().z);
  EXPECT_EQ(a.r, b->to_bit_matrices().r);
}

TEST(StabilizerTableau, ExpectationLengthsAreChecked) {
  const StabilizerTableau t(2);
  // The length of px is checked before pz, and each mismatch stops with a message naming the
  // array.
  EXPECT_EQ(test::stop_message([&] { (void)t.pauli_expval(Bytes{0}, Bytes{0, 0}); }),
            "pauli_expval: px has 1 entries for a tableau of 2 qubits");
  EXPECT_EQ(test::stop_message([&] { (void)t.pauli_expval(Bytes{0, 0}, Bytes{0, 0, 0}); }),
            "pauli_expval: pz has 3 entries for a tableau of 2 qubits");
}

}  // namespace
}  // namespace kq
