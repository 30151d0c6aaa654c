/*
 * Checks the twirl tables and both twirl paths against independent references. A small dense
 * matrix model confirms each frame leaves its gate unchanged up to a global phase. decode_frames
 * reads the frames back out of twirled lists. emulated_rows and seed searches tie the drawn rows
 * to the seed. Tests for records and for GateSequence follow, including unitary matrices moving
 * with their gates.
 */
#include "kq/ir/circuit/pauli_twirl.h"

#include <algorithm>
#include <cctype>
#include <complex>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "kq/ir/base/dense_embed.test.h"
#include "kq/ir/base/rng.h"

namespace kq {
namespace {

using Q = std::vector<std::uint64_t>;
using C = std::complex<double>;
using test::embed;
// Holds the full 128-bit product of a 64-bit draw and 14 in emulated_rows.
__extension__ typedef unsigned __int128 u128;

// ---- a small dense reference, written only for these tests ----

Matrix mat2(C a, C b, C c, C d) {
  Matrix m(2, 2);
  m << a, b, c, d;
  return m;
}

const C kI(0, 1);

Matrix pauli_matrix(std::uint8_t code) {
  switch (code) {
    case kPauliX: return mat2(0, 1, 1, 0);
    case kPauliZ: return mat2(1, 0, 0, -1);
    case kPauliY: return mat2(0, -kI, kI, 0);
    default: return Matrix::Identity(2, 2);
  }
}

Matrix cnot_matrix() {  // first qubit (control) = high bit of the local index
  Matrix m = Matrix::Zero(4, 4);
  // With the control as the high bit of the local index, rows 2 and 3 are swapped, flipping the
  // target only when the control is 1.
  m(0, 0) = m(1, 1) = m(2, 3) = m(3, 2) = 1;
  return m;
}

Matrix cz_matrix() {
  Matrix m = Matrix::Identity(4, 4);
  m(3, 3) = -1;
  return m;
}

// `a` ends up on the high bits of the index. kron(P(first), P(second)) therefore matches the qubit
// order of cnot_matrix.
Matrix kron(const Matrix& a, const Matrix& b) {
  Matrix m(a.rows() * b.rows(), a.cols() * b.cols());
  for (Eigen::Index i = 0; i < a.rows(); ++i)
    for (Eigen::Index j = 0; j < a.cols(); ++j) m.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
  return m;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Matrix named_matrix(const std::string& name) {
  // Names are upper-cased first, so records in any letter case get a matrix. An unknown name fails
  // the test and falls back to a 2×2 identity.
  const std::string u = upper(name);
  if (u == "X") return pauli_matrix(kPauliX);
  if (u == "Y") return pauli_matrix(kPauliY);
  if (u == "Z") return pauli_matrix(kPauliZ);
  if (u == "H") return mat2(1, 1, 1, -1) / std::sqrt(2.0);
  if (u == "S") return mat2(1, 0, 0, kI);
  if (u == "T") return mat2(1, 0, 0, std::polar(1.0, M_PI / 4));
  if (u == "CX" || u == "CNOT") return cnot_matrix();
  if (u == "CZ") return cz_matrix();
  ADD_FAILURE() << "no reference matrix for " << name;
  return Matrix::Identity(2, 2);
}

template <class Rec>
Matrix circuit_unitary(const std::vector<Rec>& gates, int n) {
  Matrix u = Matrix::Identity(1 << n, 1 << n);
  // Each gate is multiplied on the left, so later gates act after earlier ones. The result is a
  // 2^n by 2^n matrix.
  for (const Rec& g : gates) u = embed(named_matrix(g.name), g.qubits, n) * u;
  return u;
}

Matrix sequence_unitary(const GateSequence& s, int n) {
  Matrix u = Matrix::Identity(1 << n, 1 << n);
  for (std::uint64_t i = 0; i < s.gate_count(); ++i) {
    const GateView g = s.gate(i);
    const auto m = s.matrices().find(i);
    // UNITARY gates use the matrix stored at their index; named gates use the reference matrix for
    // their name.
    const Matrix gm = m != s.matrices().end() ? m->second : named_matrix(std::string(g.name));
    u = embed(gm, Q(g.qubits.begin(), g.qubits.end()), n) * u;
  }
  return u;
}

/// a == phase * b for some unit phase.
::testing::AssertionResult equal_up_to_phase(const Matrix& a, const Matrix& b) {
  Eigen::Index r = 0, c = 0;
  // The phase is measured at b's largest-magnitude entry, which avoids dividing by a tiny entry.
  b.cwiseAbs().maxCoeff(&r, &c);
  const C phase = a(r, c) / b(r, c);
  const double err = (a - phase * b).cwiseAbs().maxCoeff();
  // The phase must have modulus 1 and the residual must stay below 1e-12, so a scaled copy does
  // not pass.
  if (std::abs(std::abs(phase) - 1) < 1e-12 && err < 1e-12) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differ beyond a global phase (error " << err << ")";
}

/// Row index of a frame in `t`, or -1.
int row_of(const TwirlTable& t, const TwirlRow& frame) {
  const auto it = std::find(t.begin(), t.end(), frame);
  return it == t.end() ? -1 : static_cast<int>(it - t.begin());
}

/// Frames recovered from a twirled list whose twirled gate j acts on qubits 2j and 2j+1
/// (j < `pairs`) and whose other gates act on qubits from 1000 on.
template <class Rec>
std::vector<TwirlRow> decode_frames(const std::vector<Rec>& out, std::size_t pairs) {
  // Unset slots stay 0, the identity code, which matches the table rows since emit_frame writes
  // nothing for identity.
  std::vector<TwirlRow> frames(pairs, TwirlRow{});
  std::vector<bool> seen(pairs, false);
  for (const Rec& r : out) {
    const std::uint64_t q = r.qubits.empty() ? 1000 : r.qubits[0];
    // Records on qubits 1000 and up belong to untwirled gates and are skipped.
    if (q >= 2 * pairs) continue;
    const std::size_t j = q / 2;
    if (r.qubits.size() == 1) {
      const std::string_view names = "IXZY";
      // The record's name is looked up as a code in "IXZY". "I" would give 0, and an unknown name
      // gives npos, which truncates to 255; the check that follows rejects both.
      const auto code = static_cast<std::uint8_t>(names.find(r.name));
      EXPECT_TRUE(code >= 1 && code <= 3) << r.name;
      // A Pauli goes to slot q % 2 before the pair's two-qubit gate is seen and to slot 2 + q % 2
      // after it. Example: Y on qubit 0 after gate 0 sets frames[0][2] = 3.
      frames[j][(seen[j] ? 2 : 0) + q % 2] = code;
    } else {
      seen[j] = true;
    }
  }
  return frames;
}

/// The bounded draw of the seeded generator, spelled out: accept v when the low half of
/// v * 14 is below 14 * 2^60.
std::vector<int> emulated_rows(std::uint64_t seed, std::size_t count) {
  ChaCha12Rng rng(seed);
  std::vector<int> rows;
  while (rows.size() < count) {
    // The high half of v * 14 is a row from 0 to 13. The low half decides acceptance, so a
    // rejected v costs one more next_u64 call.
    const u128 p = static_cast<u128>(rng.next_u64()) * 14;
    if (static_cast<std::uint64_t>(p) >= (std::uint64_t{14} << 60)) continue;
    rows.push_back(static_cast<int>(p >> 64));
  }
  return rows;
}

// Returns the smallest seed whose first below(14) draw equals `row`. The search has no upper
// bound.
std::uint64_t seed_with_first_row(std::uint64_t row) {
  for (std::uint64_t s = 0;; ++s)
    if (ChaCha12Rng(s).below(kTwirlRows) == row) return s;
}

// ---- the tables ----

TEST(TwirlTables, EveryFrameLeavesItsGateUnchanged) {
  const struct {
    const char* name;
    const TwirlTable& table;
    Matrix gate;
  } tables[] = {{"CNOT", kCnotTwirlTable, cnot_matrix()}, {"CZ", kCzTwirlTable, cz_matrix()}};
  for (const auto& t : tables) {
    for (std::size_t r = 0; r < kTwirlRows; ++r) {
      const TwirlRow& f = t.table[r];
      const Matrix before = kron(pauli_matrix(f[0]), pauli_matrix(f[1]));
      const Matrix after = kron(pauli_matrix(f[2]), pauli_matrix(f[3]));
      // The before-pair acts first, then the gate, then the after-pair, matching the order
      // emit_frame writes them.
      EXPECT_TRUE(equal_up_to_phase(after * t.gate * before, t.gate)) << t.name << " row " << r;
    }
  }
}

// Together with the frame check this pins every row: the after-pair of a Clifford frame
// follows from its before-pair.
TEST(TwirlTables, BeforePairsRunInCodeOrderWithTwoLeftOut) {
  const struct {
    const char* name;
    const TwirlTable& table;
    std::array<std::uint8_t, 2> missing[2];
  } tables[] = {{"CNOT", kCnotTwirlTable, {{kPauliX, kPauliZ}, {kPauliY, kPauliY}}},
                {"CZ", kCzTwirlTable, {{kPauliX, kPauliY}, {kPauliY, kPauliX}}}};
  for (const auto& t : tables) {
    std::vector<std::array<std::uint8_t, 2>> expected;
    // Pairs are enumerated with the first code as the outer loop, so the table's row order must be
    // lexicographic over (first, second).
    for (std::uint8_t a = 0; a < 4; ++a)
      for (std::uint8_t b = 0; b < 4; ++b)
        if (std::array<std::uint8_t, 2>{a, b} != t.missing[0] && std::array<std::uint8_t, 2>{a, b} != t.missing[1])
          expected.push_back({a, b});
    ASSERT_EQ(expected.size(), kTwirlRows);
    for (std::size_t r = 0; r < kTwirlRows; ++r)
      EXPECT_EQ((std::array<std::uint8_t, 2>{t.table[r][0], t.table[r][1]}), expected[r]) << t.name << " row " << r;
  }
}

TEST(TwirlTables, NamesSelectTables) {
  const struct {
    const char* name;
    const TwirlTable* table;
  } cases[] = {{"CX", &kCnotTwirlTable}, {"cx", &kCnotTwirlTable}, {"cNoT", &kCnotTwirlTable},
               {"CZ", &kCzTwirlTable},   {"cz", &kCzTwirlTable},   {"CY", nullptr},
               {"SWAP", nullptr},        {"ECR", nullptr},         {"CXX", nullptr},
               {"", nullptr},            {"C", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(twirl_table_for(c.name), c.table) << c.name;
  EXPECT_EQ(pauli_code_name(kPauliX), "X");
  EXPECT_EQ(pauli_code_name(kPauliZ), "Z");
  EXPECT_EQ(pauli_code_name(kPauliY), "Y");
}

// ---- the seeded twirl of gate records ----

TEST(PauliTwirlRecords, FramesFollowTheSeededDrawsAndSkippedGatesDrawNothing) {
  // Twirled gates on pairs (0,1), (2,3), ...; untwirled ones on qubits from 1000 on.
  const std::vector<NamedQubitGate> in = {
      {"H", {1000}},         {"CX", {0, 1}},          {"cz", {2, 3}},  {"CY", {1000, 1001}},
      {"CX", {1000, 1001, 1002}}, {"cnot", {4, 5}},    {"SWAP", {1000, 1001}}, {"Cx", {6, 7}},
      {"CZ", {8, 9}},        {"CX", {1003}},          {"cX", {10, 11}},
  };
  // One table per twirled input record, in input order: CX, cz, cnot, Cx, CZ, cX. H, CY,
  // three-qubit CX, SWAP and one-qubit CX draw nothing, so rows[j] must belong to the j-th twirled
  // gate.
  const std::vector<const TwirlTable*> tables = {&kCnotTwirlTable, &kCzTwirlTable,   &kCnotTwirlTable,
                                                 &kCnotTwirlTable, &kCzTwirlTable, &kCnotTwirlTable};
  // The seeds include 0 and the largest 64-bit value.
  for (std::uint64_t seed : {0ull, 1ull, 42ull, 0xFFFFFFFFFFFFFFFFull}) {
    const auto out = pauli_twirl_qubit_gates(in, seed);
    const auto frames = decode_frames(out, tables.size());
    const auto rows = emulated_rows(seed, tables.size());
    for (std::size_t j = 0; j < tables.size(); ++j)
      EXPECT_EQ(row_of(*tables[j], frames[j]), rows[j]) << "seed " << seed << " gate " << j;
    // Untwirled records come through unchanged and in order.
    std::vector<NamedQubitGate> untouched;
    for (const auto& r : out)
      if (r.qubits[0] >= 1000) untouched.push_back(r);
    EXPECT_EQ(untouched, (std::vector<NamedQubitGate>{{"H", {1000}},
                                                      {"CY", {1000, 1001}},
                                                      {"CX", {1000, 1001, 1002}},
                                                      {"SWAP", {1000, 1001}},
                                                      {"CX", {1003}}}));
  }
}

TEST(PauliTwirlRecords, WorkedExamples) {
  const auto cx_row = [](std::uint64_t row) {
    return pauli_twirl_qubit_gates(std::vector<NamedQubitGate>{{"cx", {3, 5}}}, seed_with_first_row(row));
  };
  // CNOT row 6 {1, 3, 3, 2} emits X and Y before, Y and Z after. Row 9 {2, 2, 0, 2} omits the
  // identity after qubit 3. Row 0 is all identity, so only the gate remains.
  EXPECT_EQ(cx_row(6), (std::vector<NamedQubitGate>{{"X", {3}}, {"Y", {5}}, {"cx", {3, 5}}, {"Y", {3}}, {"Z", {5}}}));
  EXPECT_EQ(cx_row(9), (std::vector<NamedQubitGate>{{"Z", {3}}, {"Z", {5}}, {"cx", {3, 5}}, {"Z", {5}}}));
  EXPECT_EQ(cx_row(0), (std::vector<NamedQubitGate>{{"cx", {3, 5}}}));
  // CZ row 2 is {0, 2, 0, 2}. On (7, 2) it puts Z on qubit 2 before and after. The gate keeps its
  // parameters and the Zs get none.
  const auto cz = pauli_twirl_named_gates(std::vector<NamedGate>{{"Cz", {7, 2}, {0.5, 2.0}}}, seed_with_first_row(2));
  EXPECT_EQ(cz, (std::vector<NamedGate>{{"Z", {2}, {}}, {"Cz", {7, 2}, {0.5, 2.0}}, {"Z", {2}, {}}}));
  // An empty list gives an empty result.
  EXPECT_TRUE(pauli_twirl_qubit_gates({}, 3).empty());
}

// Twirled and untwirled random circuits give the same unitary up to a global phase; the
// named form matches the qubit form record for record and keeps every parameter.
TEST(PauliTwirlRecords, TwirledCircuitEqualsOriginal) {
  // A fixed generator seed keeps the random circuits reproducible.
  std::mt19937_64 gen(20240611);
  const char* names1[] = {"H", "S", "T", "x"};
  const char* names2[] = {"CX", "cx", "CNOT", "cz", "CZ"};
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<NamedGate> in;
    for (int k = 0; k < 12; ++k) {
      // b is a + 1 or a + 2 mod 3, so every two-qubit gate acts on two different qubits out of
      // three.
      const std::uint64_t a = gen() % 3, b = (a + 1 + gen() % 2) % 3;
      if (gen() % 2) in.push_back({names1[gen() % 4], {a}, {0.25 * k}});
      else in.push_back({names2[gen() % 5], {a, b}, {double(k)}});
    }
    const std::uint64_t seed = gen();
    const auto named = pauli_twirl_named_gates(in, seed);
    EXPECT_TRUE(equal_up_to_phase(circuit_unitary(named, 3), circuit_unitary(in, 3))) << "trial " << trial;
    // The same seed must give the same list again.
    EXPECT_EQ(named, pauli_twirl_named_gates(in, seed));

    std::vector<NamedQubitGate> bare;
    for (const auto& g : in) bare.push_back({g.name, g.qubits});
    const auto qubit_only = pauli_twirl_qubit_gates(bare, seed);
    ASSERT_EQ(qubit_only.size(), named.size());
    std::size_t next_input = 0;
    for (std::size_t i = 0; i < named.size(); ++i) {
      EXPECT_EQ(qubit_only[i].name, named[i].name);
      EXPECT_EQ(qubit_only[i].qubits, named[i].qubits);
      // Input records appear in order with their parameters; inserted Paulis have none.
      if (next_input < in.size() && named[i] == in[next_input]) ++next_input;
      else EXPECT_TRUE(named[i].params.empty()) << i;
    }
    EXPECT_EQ(next_input, in.size());
  }
}

// ---- the xorshift twirl of GateSequence ----

TEST(XorshiftTwirlRng, PublishedRows) {
  const struct {
    std::uint64_t seed;
    std::uint64_t start;
    std::vector<std::uint64_t> rows;
  } cases[] = {{0, 0x5DEECE66D, {1, 10, 5}}, {42, 42 ^ 0x5DEECE66D, {11, 1, 5}}, {0x5DEECE66D, 1, {13, 13, 7}}};
  for (const auto& c : cases) {
    XorshiftTwirlRng rng(c.seed);
    EXPECT_EQ(rng.state(), c.start);
    for (std::uint64_t r : c.rows) EXPECT_EQ(rng.next_row(), r) << "seed " << c.seed;
  }
}

GateSequence sequence_of(const std::vector<NamedGate>& gates, std::uint64_t n_qubits = 12) {
  // The list has one classical bit, and extend must accept every gate.
  GateSequence s(n_qubits, 1);
  EXPECT_TRUE(s.extend(gates).has_value());
  return s;
}

// Only "CX" and "CNOT" on (0,1) and (2,3) and "CZ" on (4,5) qualify, taking rows 11, 1 and 5. The
// lower-case names, "Cnot" and the three-qubit CX are copied.
TEST(PauliTwirlSequence, ExactNamesOnTwoQubitsStepTheGenerator) {
  // Seed 42 gives rows 11, 1, 5; only exact "CX", "CNOT", "CZ" on two qubits take one.
  const GateSequence s = sequence_of({{"cx", {1000, 1001}, {}},
                                      {"CX", {0, 1}, {0.5}},
                                      {"Cnot", {1000, 1001}, {}},
                                      {"CX", {1000, 1001, 1002}, {}},
                                      {"CNOT", {2, 3}, {}},
                                      {"H", {1000}, {}},
                                      {"CZ", {4, 5}, {}},
                                      {"cz", {1000, 1001}, {}}},
                                     2000);
  const auto out = pauli_twirl_sequence(s, 42);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->n_qubits(), 2000u);
  EXPECT_EQ(out->n_cbits(), 1u);
  const auto records = out->to_gate_records();
  const auto frames = decode_frames(records, 3);
  EXPECT_EQ(frames[0], kCnotTwirlTable[11]);
  EXPECT_EQ(frames[1], kCnotTwirlTable[1]);
  EXPECT_EQ(frames[2], kCzTwirlTable[5]);
  std::vector<NamedGate> untouched, twirled;
  // Records on qubits from 1000 on are untwirled and must keep their order. The rest are the
  // frames and their gates.
  for (const auto& r : records) (r.qubits[0] >= 1000 ? untouched : twirled).push_back(r);
  EXPECT_EQ(untouched, (std::vector<NamedGate>{{"cx", {1000, 1001}, {}},
                                               {"Cnot", {1000, 1001}, {}},
                                               {"CX", {1000, 1001, 1002}, {}},
                                               {"H", {1000}, {}},
                                               {"cz", {1000, 1001}, {}}}));
  // CX row 11: Y before q0; X after q1. The gate keeps its parameters.
  EXPECT_EQ(twirled[0], (NamedGate{"Y", {0}, {}}));
  EXPECT_EQ(twirled[1], (NamedGate{"CX", {0, 1}, {0.5}}));
  EXPECT_EQ(twirled[2], (NamedGate{"Y", {0}, {}}));
  EXPECT_EQ(twirled[3], (NamedGate{"X", {1}, {}}));
  // The receiver is unchanged.
  EXPECT_EQ(s.gate_count(), 8u);
}

TEST(PauliTwirlSequence, CzRowNineAndRowZero) {
  const auto seed_for = [](std::uint64_t row) {
    // Smallest seed whose first xorshift row equals `row`.
    for (std::uint64_t s = 0;; ++s)
      if (XorshiftTwirlRng(s).next_row() == row) return s;
  };
  const GateSequence s = sequence_of({{"CZ", {3, 1}, {}}});
  const auto nine = pauli_twirl_sequence(s, seed_for(9));
  ASSERT_TRUE(nine.has_value());
  // CZ row 9 is {2, 2, 2, 2}: a Z in all four slots around the gate.
  EXPECT_EQ(nine->to_gate_records(), (std::vector<NamedGate>{{"Z", {3}, {}},
                                                             {"Z", {1}, {}},
                                                             {"CZ", {3, 1}, {}},
                                                             {"Z", {3}, {}},
                                                             {"Z", {1}, {}}}));
  const auto zero = pauli_twirl_sequence(s, seed_for(0));
  ASSERT_TRUE(zero.has_value());
  // Row 0 is all identity, so the output matches the input record for record.
  EXPECT_EQ(zero->to_gate_records(), s.to_gate_records());
}

// Matrices of UNITARY gates move to their gates' new indices, so the twirled list still
// has the original circuit's unitary.
TEST(PauliTwirlSequence, UnitaryMatricesFollowTheirGates) {
  // Twelve seeds vary which rows the three two-qubit gates receive.
  for (std::uint64_t seed = 0; seed < 12; ++seed) {
    GateSequence s(3, 0);
    ASSERT_TRUE(s.add_gate("H", Q{0}, {}).has_value());
    ASSERT_TRUE(s.add_gate("CX", Q{0, 1}, {}).has_value());
    Matrix u(2, 2);
    // The columns of u have unit norm, since 0.36 + 0.64 = 1, and are orthogonal, so u is unitary.
    u << C(0.6, 0.0), C(0.0, 0.8), C(0.0, 0.8), C(0.6, 0.0);
    ASSERT_TRUE(s.add_unitary(Q{1}, u).has_value());
    ASSERT_TRUE(s.add_gate("CZ", Q{1, 2}, {}).has_value());
    // u2 = u ⊗ X is a 4×4 unitary placed on qubits (2, 0).
    Matrix u2 = kron(u, mat2(0, 1, 1, 0));
    ASSERT_TRUE(s.add_unitary(Q{2, 0}, u2).has_value());
    ASSERT_TRUE(s.add_gate("CNOT", Q{2, 0}, {}).has_value());

    const auto out = pauli_twirl_sequence(s, seed);
    ASSERT_TRUE(out.has_value());
    // Exactly the two stored matrices survive. Each is keyed to a UNITARY gate, and its size tells
    // which one it is.
    EXPECT_EQ(out->matrices().size(), 2u);
    for (const auto& [i, m] : out->matrices()) {
      EXPECT_EQ(out->gate(i).name, "UNITARY");
      EXPECT_TRUE(m.rows() == 2 ? m == u : m == u2);
    }
    // The whole circuit, with matrices looked up at their new indices, must equal the original up
    // to a global phase.
    EXPECT_TRUE(equal_up_to_phase(sequence_unitary(*out, 3), sequence_unitary(s, 3))) << "seed " << seed;
  }
}

}  // namespace
}  // namespace kq
