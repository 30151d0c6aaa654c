/*
 * Checks the catalogue's gate matrices against closed forms rebuilt here from Pauli matrices,
 * projectors, matrix exponentials and Kronecker products, so a wrong table entry passes only if
 * its reference is wrong the same way. The first test walks every catalogue record that has a
 * matrix over three angle sets. For each it checks the size 2^arity, unitarity, agreement with the
 * reference and agreement with the row list. Later tests pin exact bit patterns and signed zeros,
 * the identity given for kinds without a matrix, the reshape of a non-square unitary payload, the
 * stop on an unbound symbol and kronecker_product's layout.
 */
#include "kq/ir/circuit/gate_matrix.h"

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include <gtest/gtest.h>
#include <unsupported/Eigen/KroneckerProduct>
#include <unsupported/Eigen/MatrixFunctions>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/stop_message.test.h"
#include "kq/ir/base/log.h"

namespace kq {
namespace {

using std::numbers::pi;
const Complex kI(0.0, 1.0);

// Eigen's comma initializer fills row by row whatever the storage order, so m2(a, b, c, d) is the
// matrix with rows (a, b) and (c, d).
Matrix m2(Complex a, Complex b, Complex c, Complex d) {
  Matrix m(2, 2);
  m << a, b, c, d;
  return m;
}
const Matrix I2 = Matrix::Identity(2, 2);
const Matrix X = m2(0, 1, 1, 0);
const Matrix Y = m2(0, -kI, kI, 0);
const Matrix Z = m2(1, 0, 0, -1);
// Projectors onto |0> and |1>, used by ctrl to split the control qubit's two branches.
const Matrix P0 = m2(1, 0, 0, 0);
const Matrix P1 = m2(0, 0, 0, 1);

// The first factor acts on the first listed qubit, the most significant bit.
Matrix kron(const Matrix& a, const Matrix& b) { return Eigen::kroneckerProduct(a, b).eval(); }
// Block-diagonal diag(I, u) with the control as the most significant bit: ctrl(X) leaves basis
// states 0 and 1 alone and swaps 2 and 3, so it has entry (2, 3) = 1.
Matrix ctrl(const Matrix& u) { return kron(P0, Matrix::Identity(u.rows(), u.cols())) + kron(P1, u); }
// For a Hermitian generator the result is unitary; with g = X and t = pi it is cos(pi/2) I - i
// sin(pi/2) X, about -i X.
Matrix expi(double t, const Matrix& g) { return (Complex(0.0, -t / 2) * g).exp(); }  // exp(-i t G / 2)
// diag(1, e^{it}); std::polar(1.0, t) gives the unit complex number at angle t.
Matrix phase(double t) { return m2(1, 0, 0, std::polar(1.0, t)); }
// The leading phase e^{i(ph+la)/2} cancels the e^{-i(ph+la)/2} that Rz(ph) Ry(th) Rz(la) puts on
// entry (0, 0), leaving it the real cos(th/2).
Matrix u3(double th, double ph, double la) {
  return std::polar(1.0, (ph + la) / 2) * expi(ph, Z) * expi(th, Y) * expi(la, Z);
}
// Exchanges basis states 01 and 10 (indices 1 and 2) and fixes 00 and 11.
Matrix swap4() {
  Matrix m = Matrix::Zero(4, 4);
  m(0, 0) = m(1, 2) = m(2, 1) = m(3, 3) = 1;
  return m;
}

// Closed forms built independently of the tables: Pauli generators, matrix exponentials
// and Kronecker products.
const std::map<OpKind, std::function<Matrix(const double*)>>& references() {
  // Every kind in the catalogue that has a matrix must appear here, or the first test fails for
  // that kind. Each lambda reads only as many angles as its kind takes, and parameter-free kinds
  // ignore the pointer.
  static const std::map<OpKind, std::function<Matrix(const double*)>> refs = {
      {OpKind::H, [](const double*) -> Matrix { return (X + Z) / std::sqrt(2.0); }},
      {OpKind::X, [](const double*) -> Matrix { return X; }},
      {OpKind::Y, [](const double*) -> Matrix { return Y; }},
      {OpKind::Z, [](const double*) -> Matrix { return Z; }},
      {OpKind::S, [](const double*) -> Matrix { return phase(pi / 2); }},
      {OpKind::Sdg, [](const double*) -> Matrix { return phase(pi / 2).adjoint(); }},
      {OpKind::T, [](const double*) -> Matrix { return phase(pi / 4); }},
      {OpKind::Tdg, [](const double*) -> Matrix { return phase(pi / 4).adjoint(); }},
      {OpKind::SX, [](const double*) -> Matrix { return std::polar(1.0, pi / 4) * expi(pi / 2, X); }},
      {OpKind::SXdg, [](const double*) -> Matrix { return (std::polar(1.0, pi / 4) * expi(pi / 2, X)).adjoint(); }},
      {OpKind::Id, [](const double*) -> Matrix { return I2; }},
      {OpKind::Rx, [](const double* a) { return expi(a[0], X); }},
      {OpKind::Ry, [](const double* a) { return expi(a[0], Y); }},
      {OpKind::Rz, [](const double* a) { return expi(a[0], Z); }},
      {OpKind::R1, [](const double* a) { return phase(a[0]); }},
      {OpKind::P, [](const double* a) { return phase(a[0]); }},
      {OpKind::U, [](const double* a) { return u3(a[0], a[1], a[2]); }},
      {OpKind::CNOT, [](const double*) { return ctrl(X); }},
      {OpKind::CZ, [](const double*) { return ctrl(Z); }},
      {OpKind::CY, [](const double*) { return ctrl(Y); }},
      {OpKind::SWAP, [](const double*) { return swap4(); }},
      {OpKind::ISWAP, [](const double*) -> Matrix { return (Complex(0, pi / 4) * (kron(X, X) + kron(Y, Y))).exp(); }},
      {OpKind::ECR, [](const double*) -> Matrix { return (kron(X, I2) - kron(Y, X)) / std::sqrt(2.0); }},
      {OpKind::Rzz, [](const double* a) { return expi(a[0], kron(Z, Z)); }},
      {OpKind::Rxx, [](const double* a) { return expi(a[0], kron(X, X)); }},
      {OpKind::Ryy, [](const double* a) { return expi(a[0], kron(Y, Y)); }},
      {OpKind::CRx, [](const double* a) { return ctrl(expi(a[0], X)); }},
      {OpKind::CRz, [](const double* a) { return ctrl(expi(a[0], Z)); }},
      {OpKind::CP, [](const double* a) { return ctrl(phase(a[0])); }},
      {OpKind::Cu, [](const double* a) { return ctrl(u3(a[0], a[1], a[2])); }},
      {OpKind::CCX, [](const double*) { return ctrl(ctrl(X)); }},
      {OpKind::CSWAP, [](const double*) { return ctrl(swap4()); }},
  };
  return refs;
}

// Kinds whose record has no matrix are skipped here and covered by
// KindsWithoutAMatrixGiveIdentities.
TEST(GateMatrix, EveryRecordIsUnitaryAndMatchesItsClosedForm) {
  // The angle sets mix generic values, multiples of pi, a zero and angles outside [-2pi, 2pi].
  const double angle_sets[][3] = {{0.37, -1.2, 2.9}, {pi, pi / 2, -pi / 3}, {-4.1, 0.0, 7.5}};
  for (const GateInfo& g : gate_catalogue()) {
    if (g.matrix == nullptr) continue;
    ASSERT_TRUE(references().contains(g.kind)) << "no reference for " << g.debug_name;
    for (const auto& a : angle_sets) {
      // Takes the first n_params values of the set, for example only 0.37 for Rx and all three for
      // U.
      std::vector<ParamExpr> params(a, a + g.n_params);
      const OpType op = g.n_params ? OpType(g.kind, params) : OpType(g.kind);
      const Matrix m = op.matrix();
      // side is 2^arity, for example 8 for the three-qubit CCX.
      const auto side = Eigen::Index{1} << g.arity;
      ASSERT_EQ(m.rows(), side) << g.debug_name;
      ASSERT_EQ(m.cols(), side) << g.debug_name;
      // Unitarity is held to 1e-14 per entry. The reference check below allows 1e-13 because the
      // matrix exponentials in the references round on their own.
      EXPECT_LT((m * m.adjoint() - Matrix::Identity(side, side)).cwiseAbs().maxCoeff(), 1e-14) << g.debug_name;
      EXPECT_LT((m - references().at(g.kind)(a)).cwiseAbs().maxCoeff(), 1e-13) << g.debug_name << " " << a[0];
      // The row list and the dense matrix agree entry by entry.
      const RowList rows = *op.matrix_rows();
      // EXPECT_EQ asks for bit-identical complex values here, not a tolerance.
      for (Eigen::Index r = 0; r < side; ++r) {
        for (Eigen::Index c = 0; c < side; ++c) EXPECT_EQ(rows[r][c], m(r, c));
      }
    }
  }
}

// Compares exact IEEE-754 bit patterns, which also tell +0.0 from -0.0 where == cannot.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The constants are pinned as bit patterns rather than within a tolerance, so an entry rounded
// differently fails.
TEST(GateMatrix, ExactConstantsAndZeroSigns) {
  EXPECT_EQ(bits(OpType(OpKind::H).matrix()(0, 0).real()), 0x3FE6A09E667F3BCCull);
  EXPECT_EQ(bits(OpType(OpKind::ECR).matrix()(2, 0).real()), 0x3FE6A09E667F3BCCull);
  EXPECT_EQ(bits(OpType(OpKind::T).matrix()(1, 1).real()), 0x3FE6A09E667F3BCDull);
  EXPECT_EQ(bits(OpType(OpKind::T).matrix()(1, 1).imag()), 0x3FE6A09E667F3BCDull);
  EXPECT_EQ(bits(OpType(OpKind::Tdg).matrix()(1, 1).imag()), 0xBFE6A09E667F3BCDull);
  // (kind, row, col, sign of real part, sign of imaginary part) for the signed zeros.
  const struct {
    OpKind kind;
    int r, c;
    bool re_neg, im_neg;
  } cases[] = {
      {OpKind::Y, 0, 1, true, true},    {OpKind::Y, 1, 0, false, false},  {OpKind::Sdg, 1, 1, true, true},
      {OpKind::CY, 2, 3, true, true},   {OpKind::CY, 3, 2, false, false}, {OpKind::H, 1, 1, true, true},
      {OpKind::H, 0, 1, false, false},  {OpKind::Z, 1, 1, true, false},   {OpKind::X, 0, 0, false, false},
      {OpKind::ECR, 2, 1, false, true}, {OpKind::CZ, 3, 3, true, false},  {OpKind::S, 1, 1, false, false},
  };
  // std::signbit reads the sign of a zero, which equality comparison ignores.
  for (const auto& c : cases) {
    const Complex z = OpType(c.kind).matrix()(c.r, c.c);
    EXPECT_EQ(std::signbit(z.real()), c.re_neg) << gate_info(c.kind).debug_name << c.r << c.c;
    EXPECT_EQ(std::signbit(z.imag()), c.im_neg) << gate_info(c.kind).debug_name << c.r << c.c;
  }
  // Ry(0.3) entry (0, 1) is the real -sin(0.15), and its imaginary part must come out as a
  // negative zero.
  const Matrix ry = OpType(OpKind::Ry, {0.3}).matrix();
  EXPECT_TRUE(std::signbit(ry(0, 1).imag()));
  // cos(pi/2) is not rounded to zero.
  const Matrix rx = OpType(OpKind::Rx, {pi}).matrix();
  // Rx(pi) entry (0, 0) is cos(pi/2) as evaluated in double, a tiny nonzero value, and must not be
  // snapped to 0.
  EXPECT_EQ(rx(0, 0).real(), std::cos(pi / 2));
  EXPECT_NE(rx(0, 0).real(), 0.0);
  // Entry (0, 1) is -i sin(pi/2), and sin(pi/2) evaluates to exactly 1.0 in double.
  EXPECT_EQ(rx(0, 1).imag(), -1.0);
}

TEST(GateMatrix, KindsWithoutAMatrixGiveIdentities) {
  std::vector<std::string> warnings;
  // Only warnings logged to the "kq_ir::ops" target are kept, so unrelated log output cannot
  // change the count checked below.
  log::set_sink([&](log::Level level, std::string_view target, std::string_view message) {
    if (level == log::Level::Warn && target == "kq_ir::ops") warnings.emplace_back(message);
  });
  const struct {
    OpType op;
    Eigen::Index side;
  } cases[] = {
      {OpType(OpKind::Measure), 2}, {OpType(OpKind::Reset), 2},      {OpType(OpKind::Barrier), 1},
      {OpType(OpKind::MeasureAll), 1}, {OpType(OpKind::Input), 1},   {OpType(OpKind::Output), 1},
      {OpType::custom("foo", {ParamExpr(1.0)}), 1},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.op.matrix_rows().has_value()) << c.op.debug_text();
    EXPECT_EQ(c.op.matrix(), Matrix::Identity(c.side, c.side)) << c.op.debug_text();
  }
  // The sink is detached before the assertions, so an early return cannot leave it capturing into
  // the destroyed vector.
  log::set_sink(nullptr);
  // One warning per call for the Custom operation (matrix_rows, then matrix).
  ASSERT_EQ(warnings.size(), 2u);
  // The message quotes the operation's debug text, with the name and its Const parameter.
  EXPECT_EQ(warnings[0], R"(Unitary not yet implemented for Custom("foo", [Const(1.0)]))");
}

TEST(GateMatrix, UnitaryPayloadRowsAndReshape) {
  // A non-square 3x2 payload, to show rows and the reshape separately.
  Matrix m(3, 2);
  m << 1, 2, 3, 4, 5, 6;
  const OpType op = OpType::unitary(m);
  const RowList rows = *op.matrix_rows();
  ASSERT_EQ(rows.size(), 3u);
  // matrix_rows hands the payload back row by row as given: row 1 is (3, 4).
  EXPECT_EQ(rows[1], (std::vector<Complex>{3.0, 4.0}));
  // Rows read one after another (1..6); entry (i, j) of the 2x3 result is element j + 3i.
  Matrix expected(2, 3);
  expected << 1, 2, 3, 4, 5, 6;
  EXPECT_EQ(op.matrix(), expected);
  Matrix sq(2, 2);
  sq << 1, Complex(0, 2), 3, 4;
  // A square payload comes back unchanged.
  EXPECT_EQ(OpType::unitary(sq).matrix(), sq);
  // An empty payload has no matrix to build and raises InternalFailure instead of returning one.
  EXPECT_THROW((void)OpType::unitary(Matrix(0, 0)).matrix(), InternalFailure);
}

// The stop names the first unbound parameter in order: 'th' before 'phi' in the second case.
TEST(GateMatrix, UnboundSymbolStopsBeforeAnythingIsBuilt) {
  const auto message = [](const OpType& op) { return test::stop_message([&] { (void)op.matrix(); }); };
  EXPECT_EQ(message(OpType(OpKind::U, {1.0, ParamExpr::variable("phi"), 3.0})),
            "Cannot evaluate unbound variable 'phi'. Call dag.bind() first.");
  EXPECT_EQ(message(OpType(OpKind::U, {ParamExpr::variable("th"), ParamExpr::variable("phi"), 3.0})),
            "Cannot evaluate unbound variable 'th'. Call dag.bind() first.");
}

TEST(KroneckerProduct, MatchesEigenAndTheStatedLayout) {
  Matrix a(2, 3), b(3, 2);
  a << Complex(1, 2), 3, Complex(0, -1), 4, Complex(-2, 0.5), 6;
  b << 1, Complex(0, 1), Complex(2, -3), 0, -1, Complex(0.25, 0.75);
  const Matrix k = kronecker_product(a, b);
  ASSERT_EQ(k.rows(), 6);
  ASSERT_EQ(k.cols(), 6);
  // Checked against Eigen's own Kronecker product up to 1e-15 for non-square complex factors.
  EXPECT_LT((k - kron(a, b)).cwiseAbs().maxCoeff(), 1e-15);
  Matrix block = Matrix::Zero(4, 4);
  block.topLeftCorner(2, 2) = X;
  block.bottomRightCorner(2, 2) = X;
  // I2 ⊗ X is diag(X, X), which confirms that the first factor picks the outer block.
  EXPECT_EQ(kronecker_product(I2, X), block);
  // Dimensions multiply even when one is zero: 0x2 ⊗ 2x2 gives 0 rows and 2*2 = 4 columns.
  EXPECT_EQ(kronecker_product(Matrix(0, 2), X).rows(), 0);
  EXPECT_EQ(kronecker_product(Matrix(0, 2), X).cols(), 4);
}

}  // namespace
}  // namespace kq
