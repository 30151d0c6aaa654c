#include "kq/compiler/two_qubit_kak.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "kq/ir/base/failure.h"

namespace kq::compiler {

namespace {

using Real4 = Eigen::Matrix4d;
using Complex4 = Eigen::Vector4cd;

constexpr double kPi = std::numbers::pi;
constexpr double kCoordTolerance = 1e-8;
constexpr double kCheckTolerance = 1e-9;

// The magic basis: in it the local group SU(2) x SU(2) is SO(4) and XX, YY, ZZ are
// diagonal with the signs below.
const Unitary4& magic() {
  static const Unitary4 b = [] {
    const Complex i(0.0, 1.0);
    Unitary4 m;
    m << 1, 0, 0, i, 0, i, 1, 0, 0, i, -1, 0, 1, 0, 0, -i;
    return Unitary4(m / std::sqrt(2.0));
  }();
  return b;
}
constexpr double kSignXX[4] = {1, 1, -1, -1};
constexpr double kSignYY[4] = {-1, 1, -1, 1};
constexpr double kSignZZ[4] = {1, -1, -1, 1};

// u scaled to determinant 1, in the magic basis, with up^T up = p diag(d) p^T.
struct MagicForm {
  Unitary4 up;
  Real4 p;
  Complex4 d;
};

std::optional<MagicForm> magic_form(const Unitary4& u) {
  const Complex det = u.determinant();
  if (!(std::abs(det) > 1e-12)) return std::nullopt;
  const Unitary4 up = magic().adjoint() * (u / std::pow(det, 0.25)) * magic();
  const Unitary4 m2 = up.transpose() * up;
  // Re and Im of the symmetric unitary m2 commute: a generic real combination has their
  // common eigenvectors. A few fixed combinations cover the accidental degeneracies.
  static constexpr double kMix[][2] = {{1.0, 0.4142135623730951}, {0.3183098861837907, 1.0},
                                       {0.7071067811865476, -0.6180339887498949}, {-0.5772156649015329, 0.8660254037844386}};
  std::optional<MagicForm> best;
  double best_off = 1e-6;
  for (const auto& mix : kMix) {
    const Real4 s = mix[0] * m2.real() + mix[1] * m2.imag();
    Eigen::SelfAdjointEigenSolver<Real4> eig(s);
    if (eig.info() != Eigen::Success) continue;
    Real4 p = eig.eigenvectors();
    if (p.determinant() < 0) p.col(0) = -p.col(0);
    const Unitary4 diag = p.transpose().cast<Complex>() * m2 * p.cast<Complex>();
    double off = 0.0;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        if (r != c) off = std::max(off, std::abs(diag(r, c)));
      }
    }
    if (off < best_off) {
      best_off = off;
      best = MagicForm{up, p, diag.diagonal()};
      if (off < 1e-13) break;
    }
  }
  return best;
}

// exp(iθ_k) with θ_k = arg(d_k)/2, one sign flipped so that the product is 1.
Complex4 half_phases(const Complex4& d) {
  Complex4 h;
  for (int k = 0; k < 4; ++k) h[k] = std::polar(1.0, std::arg(d[k]) / 2.0);
  if ((h[0] * h[1] * h[2] * h[3]).real() < 0) h[0] = -h[0];
  return h;
}

// The real orthogonal k with up = k diag(h) p^T.
Real4 left_factor(const MagicForm& f, const Complex4& h) {
  return (f.up * f.p.cast<Complex>() * h.cwiseInverse().asDiagonal()).real();
}

std::array<double, 3> canonical(std::array<double, 3> c) {
  for (double& x : c) x -= (kPi / 2) * std::round(x / (kPi / 2));
  std::sort(c.begin(), c.end(), [](double x, double y) { return std::abs(x) > std::abs(y); });
  if (c[0] < 0) c[0] = -c[0], c[2] = -c[2];
  if (c[1] < 0) c[1] = -c[1], c[2] = -c[2];
  if (std::abs(c[0] - kPi / 4) < kCoordTolerance && c[2] < 0) c[2] = -c[2];
  return c;
}

std::array<double, 3> coordinates_of(const Complex4& d) {
  double theta[4];
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) sum += theta[k] = std::arg(d[k]) / 2.0;
  // The phases are known modulo π; an even number of π shifts is a local change.
  if (static_cast<long long>(std::llround(sum / kPi)) % 2 != 0) theta[0] += kPi;
  std::array<double, 3> c{};
  for (int k = 0; k < 4; ++k) {
    c[0] += theta[k] * kSignXX[k] / 4;
    c[1] += theta[k] * kSignYY[k] / 4;
    c[2] += theta[k] * kSignZZ[k] / 4;
  }
  return canonical(c);
}

// k = x ⊗ y for a local k: y from the block holding k's largest entry.
std::pair<Unitary2, Unitary2> split_local(const Unitary4& k) {
  Eigen::Index r = 0, c = 0;
  k.cwiseAbs().maxCoeff(&r, &c);
  const Eigen::Index i0 = r / 2, k0 = r % 2, j0 = c / 2, l0 = c % 2;
  Unitary2 y = k.block<2, 2>(2 * i0, 2 * j0);
  Unitary2 x;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) x(i, j) = k(2 * i + k0, 2 * j + l0) / y(k0, l0);
  }
  const double s = std::sqrt(std::abs(x.determinant()));
  return {x / s, y * s};
}

void push_rotation(ReplacementSequence& out, OpKind kind, double angle, std::uint64_t q) {
  if (std::abs(angle) > kCoordTolerance) out.push_back({OpType(kind, {angle}), {q}});
}

// CNOTs on (a, b) with rotations between them, locally equivalent to the canonical gate.
ReplacementSequence core(int n, const std::array<double, 3>& c, std::uint64_t a, std::uint64_t b) {
  ReplacementSequence out;
  switch (n) {
    case 1:
      out.push_back({OpKind::CNOT, {a, b}});
      break;
    case 2:  // CNOT (Rx ⊗ Rz) CNOT = exp(-iθ1/2 XX) exp(-iθ2/2 ZZ)
      out.push_back({OpKind::CNOT, {a, b}});
      push_rotation(out, OpKind::Rx, -2 * c[0], a);
      push_rotation(out, OpKind::Rz, -2 * c[1], b);
      out.push_back({OpKind::CNOT, {a, b}});
      break;
    case 3:
      out.push_back({OpKind::CNOT, {b, a}});
      push_rotation(out, OpKind::Rz, -2 * c[2] - kPi / 2, a);
      push_rotation(out, OpKind::Ry, kPi / 2 + 2 * c[0], b);
      out.push_back({OpKind::CNOT, {a, b}});
      push_rotation(out, OpKind::Ry, -2 * c[1] - kPi / 2, b);
      out.push_back({OpKind::CNOT, {b, a}});
      break;
    default:
      break;
  }
  return out;
}

// The permutation matching d_u[k] to lam2 · d_v[perm[k]], greedy by distance, and its error.
std::pair<std::array<int, 4>, double> match(const Complex4& du, const Complex4& dv, double lam2) {
  std::array<int, 4> perm{};
  std::array<bool, 4> used{};
  double worst = 0.0;
  for (int k = 0; k < 4; ++k) {
    int pick = -1;
    double best = 0.0;
    for (int j = 0; j < 4; ++j) {
      const double dist = std::abs(du[k] - lam2 * dv[j]);
      if (!used[j] && (pick < 0 || dist < best)) pick = j, best = dist;
    }
    used[pick] = true;
    perm[k] = pick;
    worst = std::max(worst, best);
  }
  return {perm, worst};
}

}  // namespace

Unitary4 kron_2x2(const Unitary2& a, const Unitary2& b) {
  Unitary4 out;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) out.block<2, 2>(2 * i, 2 * j) = a(i, j) * b;
  }
  return out;
}

Unitary4 matrix_on_pair(const OpType& op, std::span<const std::uint64_t> qubits, std::uint64_t a) {
  const Matrix m = op.matrix();
  if (qubits.size() == 1) {
    if (m.rows() < 2 || m.cols() < 2) stop("Matrix index out of bounds.");
    const Unitary2 g = m.topLeftCorner<2, 2>();
    return qubits[0] == a ? kron_2x2(g, Unitary2::Identity()) : kron_2x2(Unitary2::Identity(), g);
  }
  if (m.rows() < 4 || m.cols() < 4) stop("Matrix index out of bounds.");
  const Unitary4 g = m.topLeftCorner<4, 4>();
  if (qubits[0] == a) return g;
  static constexpr int kSwap[4] = {0, 2, 1, 3};
  Unitary4 s;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) s(r, c) = g(kSwap[r], kSwap[c]);
  }
  return s;
}

std::optional<std::array<double, 3>> weyl_coordinates(const Unitary4& u) {
  const std::optional<MagicForm> f = magic_form(u);
  if (!f) return std::nullopt;
  return coordinates_of(f->d);
}

int cnot_count(const std::array<double, 3>& w) {
  if (w[0] < kCoordTolerance) return 0;
  if (std::abs(w[0] - kPi / 4) < kCoordTolerance && w[1] < kCoordTolerance && std::abs(w[2]) < kCoordTolerance) {
    return 1;
  }
  return std::abs(w[2]) < kCoordTolerance ? 2 : 3;
}

void emit_u_gate(const Unitary2& m, std::uint64_t qubit, ReplacementSequence& out) {
  // θ from both column entries: acos(|m00|) loses half the digits near the identity. φ and
  // λ are wrapped into [-π, π]: a difference just short of ±2π is a rounded 0.
  const auto arg = [](Complex z) { return std::atan2(z.imag(), z.real()); };
  const auto wrap = [](double x) { return x - 2 * kPi * std::round(x / (2 * kPi)); };
  double theta = 2.0 * std::atan2(std::abs(m(1, 0)), std::abs(m(0, 0)));
  double phi = 0.0, lambda = 0.0;
  if (theta < kCoordTolerance) {
    theta = 0.0;
    lambda = wrap(arg(m(1, 1)) - arg(m(0, 0)));
  } else {
    phi = wrap(arg(m(1, 0)) - arg(m(0, 0)));
    lambda = wrap(arg(m(0, 1)) - arg(m(0, 0)) - kPi);
  }
  if (std::abs(theta) > kCoordTolerance || std::abs(phi) > kCoordTolerance || std::abs(lambda) > kCoordTolerance) {
    out.push_back({OpType(OpKind::U, {theta, phi, lambda}), {qubit}});
  }
}

Unitary4 sequence_matrix(const ReplacementSequence& seq, std::uint64_t a) {
  Unitary4 total = Unitary4::Identity();
  for (const Replacement& r : seq) total = matrix_on_pair(r.op, r.qubits, a) * total;
  return total;
}

double distance_up_to_phase(const Unitary4& x, const Unitary4& y) {
  Eigen::Index r = 0, c = 0;
  y.cwiseAbs().maxCoeff(&r, &c);
  const Complex ratio = x(r, c) / y(r, c);
  return (x - (ratio / std::abs(ratio)) * y).cwiseAbs().maxCoeff();
}

std::optional<ReplacementSequence> kak_synthesize(const Unitary4& u, std::uint64_t a, std::uint64_t b) {
  const std::optional<MagicForm> fu = magic_form(u);
  if (!fu) return std::nullopt;
  const std::array<double, 3> weyl = coordinates_of(fu->d);
  const ReplacementSequence middle = core(cnot_count(weyl), weyl, a, b);
  const std::optional<MagicForm> fv = magic_form(sequence_matrix(middle, a));
  if (!fv) return std::nullopt;

  // Both spectra agree up to a permutation and a sign (the determinant's fourth root);
  // matching them gives u_p = λ (k_u Π k_v^T) v_p (p_v Π^T p_u^T) with orthogonal factors.
  const Complex4 hv = half_phases(fv->d);
  auto [perm, err] = match(fu->d, fv->d, 1.0);
  double lam2 = 1.0;
  if (auto [perm_neg, err_neg] = match(fu->d, fv->d, -1.0); err_neg < err) perm = perm_neg, lam2 = -1.0;
  const Complex lambda = lam2 > 0 ? Complex(1.0, 0.0) : Complex(0.0, 1.0);
  Complex4 hu;
  Real4 pi = Real4::Zero();
  for (int k = 0; k < 4; ++k) {
    hu[k] = lambda * hv[perm[k]];
    pi(k, perm[k]) = 1.0;
  }
  if (pi.determinant() < 0) pi.col(0) = -pi.col(0);
  const Real4 left = left_factor(*fu, hu) * pi * left_factor(*fv, hv).transpose();
  const Real4 right = fv->p * pi.transpose() * fu->p.transpose();
  const auto [after_a, after_b] = split_local(magic() * left.cast<Complex>() * magic().adjoint());
  const auto [before_a, before_b] = split_local(magic() * right.cast<Complex>() * magic().adjoint());

  ReplacementSequence out;
  emit_u_gate(before_a, a, out);
  emit_u_gate(before_b, b, out);
  out.insert(out.end(), middle.begin(), middle.end());
  emit_u_gate(after_a, a, out);
  emit_u_gate(after_b, b, out);
  if (!(distance_up_to_phase(sequence_matrix(out, a), u) < kCheckTolerance)) return std::nullopt;
  return out;
}

ReplacementSequence kak_longest_form(int cnots, std::uint64_t a, std::uint64_t b) {
  // Coordinates that leave no rotation of any core out; the U gates as kak_synthesize places them.
  const ReplacementSequence middle = core(cnots, {0.3, 0.2, 0.1}, a, b);
  const Replacement u_a{OpType(OpKind::U, {0.3, 0.7, 1.1}), {a}}, u_b{OpType(OpKind::U, {0.3, 0.7, 1.1}), {b}};
  ReplacementSequence out{u_a, u_b};
  out.insert(out.end(), middle.begin(), middle.end());
  out.push_back(u_a);
  out.push_back(u_b);
  return out;
}

}  // namespace kq::compiler
