/*
 * Implements MPSState: a product |0> start, orthogonality-centre moves by thin QR, one- and
 * two-qubit gates, lazy SWAP routing and truncation telemetry. A two-site gate first moves the
 * centre onto its adjacent pair, then calls two_site_update, folds the discarded weight it returns
 * and sets the centre by `weight`. Distant qubits are routed by repeated swap_adjacent_sites, each
 * a full two-site update with a SWAP. These SWAPs are the only code shown that rewrites perm_ and
 * inv_perm_, and it keeps the two inverse to each other.
 */
#include "kq/ir/mps/mps_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <Eigen/QR>

#include "kq/ir/base/failure.h"
#include "kq/ir/mps/block_svd.h"
#include "kq/ir/mps/two_site_update.h"

namespace kq::mps {

MPSState::MPSState(std::uint64_t n_qubits, std::uint64_t bond_dim) : n_qubits_(n_qubits), bond_dim_(bond_dim) {
  tensors_.reserve(n_qubits);
  perm_.reserve(n_qubits);
  inv_perm_.reserve(n_qubits);
  for (std::uint64_t q = 0; q < n_qubits; ++q) {
    // Each site is 2x1: bit 0 has amplitude 1 and bit 1 has 0, with bonds of width 1.
    Matrix t = Matrix::Zero(2, 1);
    t(0, 0) = 1.0;
    tensors_.push_back(std::move(t));
    perm_.push_back(q);
    inv_perm_.push_back(q);
  }
}

void apply_site_gate(Matrix& tensor, const Matrix& gate) {
  KQ_CHECK(gate.rows() >= 2 && gate.cols() >= 2, "Matrix index out of bounds.");
  const Eigen::Index dl = tensor.rows() / 2;
  const auto top = tensor.topRows(dl);
  const auto bottom = tensor.bottomRows(dl);
  Matrix out(tensor.rows(), tensor.cols());
  // gate(p, q) sends input bit q to output bit p, applied blockwise to the whole site.
  out.topRows(dl) = gate(0, 0) * top + gate(0, 1) * bottom;
  out.bottomRows(dl) = gate(1, 0) * top + gate(1, 1) * bottom;
  tensor = std::move(out);
}

const Matrix& swap_gate() {
  static const Matrix swap = [] {
    Matrix m = Matrix::Zero(4, 4);
    // Row and column index is 2*first + second, so SWAP exchanges |01> (1) and |10> (2).
    m(0, 0) = m(1, 2) = m(2, 1) = m(3, 3) = 1.0;
    return m;
  }();
  return swap;
}

void MPSState::fold_weight(double w) {
  if (!(w > 0.0)) return;  // NaN and non-positive weights are ignored
  discarded_weight_ += w;
  // Any positive weight adds to the sum, but only weights above 1e-15 count as events.
  if (w > 1e-15) ++truncation_events_;
  if (w > max_discarded_weight_) max_discarded_weight_ = w;
  // The min keeps asin in its domain. Example: w = 2 adds pi/2, and the bound drops to 0.
  angle_ += std::asin(std::sqrt(std::min(w, 1.0)));
}

double MPSState::fidelity_lower_bound() const {
  // NaN angles also give 0, through the negated test.
  if (!(angle_ < std::numbers::pi / 2)) return 0.0;  // cos(pi/2) rounds to 6e-17, not 0
  const double c = std::cos(angle_);
  return std::min(1.0, std::max(0.0, c * c));
}

void MPSState::move_centre(std::uint64_t site) {
  KQ_CHECK(site < n_qubits_, "site {} out of range for {} sites", site, n_qubits_);
  using Index = Eigen::Index;
  Matrix q, r, moved, block;
  // thin_qr splits the centre tensor (2dl x dr) into a left isometry q and r (k x dr). r
  // multiplies both blocks of the right neighbour, whose left bond becomes k.
  while (centre_ < site) {  // T_c = Q R: Q stays, R goes right
    Matrix& t = tensors_[centre_];
    Matrix& next = tensors_[centre_ + 1];
    thin_qr(t, q, r);
    const Index k = r.rows(), chi = next.rows() / 2;
    moved.resize(2 * k, next.cols());
    for (Index s = 0; s < 2; ++s) {
      product_into(block, r, next.middleRows(s * chi, chi), false);
      moved.middleRows(s * k, k) = block;
    }
    // Swapping hands over storage without copies; q and moved serve as buffers again on the next
    // step.
    t.swap(q);
    next.swap(moved);
    ++centre_;
  }
  while (centre_ > site) {  // [A0 | A1] = R^H Q^H: Q^H stays, R^H goes left
    Matrix& t = tensors_[centre_];
    Matrix& prev = tensors_[centre_ - 1];
    const Index dl = t.rows() / 2, dr = t.cols();
    Matrix mh(2 * dr, dl);
    mh.topRows(dr) = t.topRows(dl).adjoint();
    mh.bottomRows(dr) = t.bottomRows(dl).adjoint();
    thin_qr(mh, q, r);
    const Index k = r.rows(), pl = prev.rows() / 2;
    const Matrix rh = r.adjoint();  // dl x k
    moved.resize(2 * pl, k);
    for (Index s = 0; s < 2; ++s) {
      product_into(block, prev.middleRows(s * pl, pl), rh, false);
      moved.middleRows(s * pl, pl) = block;
    }
    prev.swap(moved);
    t.resize(2 * k, dr);
    // The site becomes Q^H split into blocks of k rows, a right isometry.
    t.topRows(k) = q.topRows(dr).adjoint();
    t.bottomRows(k) = q.bottomRows(dr).adjoint();
    --centre_;
  }
}

bool MPSState::identity_perm() const {
  for (std::uint64_t s = 0; s < n_qubits_; ++s) {
    if (inv_perm_[s] != s) return false;
  }
  return true;
}

void MPSState::apply_one_qubit(std::uint64_t q, const Matrix& gate) {
  KQ_CHECK(q < n_qubits_, "qubit {} out of range for {} sites", q, n_qubits_);
  KQ_CHECK(gate.rows() >= 2 && gate.cols() >= 2, "Matrix index out of bounds.");
  // A unitary keeps every site's isometry; any other matrix (a user's "unitary" is stored as
  // given) goes to the centre, which absorbs it.
  const Eigen::Matrix2cd g = gate.topLeftCorner<2, 2>();
  if (!((g.adjoint() * g - Eigen::Matrix2cd::Identity()).norm() <= 1e-12)) move_centre(perm_[q]);
  apply_site_gate(tensors_[perm_[q]], gate);
}

void MPSState::apply_two_site(std::uint64_t a, std::uint64_t b, const Matrix& gate, Weight weight) {
  KQ_CHECK(a < n_qubits_ && b < n_qubits_, "site {} out of range for {} sites", std::max(a, b), n_qubits_);
  KQ_CHECK(a != b, "two-site update on one site {}", a);
  const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
  // Non-adjacent sites return without any change.
  if (hi != lo + 1) return;
  // The centre moves to the nearer end of the pair: lo if it sits at or left of lo, else hi.
  move_centre(centre_ <= lo ? lo : hi);
  fold_weight(two_site_update(tensors_[lo], tensors_[hi], a, b, gate, bond_dim_, weight));
  centre_ = weight == Weight::Left ? lo : hi;
}

void MPSState::swap_adjacent_sites(std::uint64_t i, Weight weight) {
  KQ_CHECK(i + 1 < n_qubits_, "site {} out of range for {} sites", i + 1, n_qubits_);
  apply_two_site(i, i + 1, swap_gate(), weight);
  // The qubits are read before perm_ and inv_perm_ are rewritten.
  const std::uint64_t q0 = inv_perm_[i], q1 = inv_perm_[i + 1];
  perm_[q0] = i + 1;
  perm_[q1] = i;
  inv_perm_[i] = q1;
  inv_perm_[i + 1] = q0;
}

bool MPSState::apply_two_qubit(std::uint64_t q0, std::uint64_t q1, const Matrix& gate, InterruptPoll* poll) {
  KQ_CHECK(q0 < n_qubits_ && q1 < n_qubits_, "qubit {} out of range for {} sites", std::max(q0, q1), n_qubits_);
  const std::uint64_t a = perm_[q0], b = perm_[q1];
  // perm_ is a bijection, so equal sites mean q0 == q1; the gate is skipped.
  if (a == b) return true;
  if (a + 1 != b && b + 1 != a) {
    // The qubit on the higher site moves down; every qubit it passes moves up one site.
    const std::uint64_t low = std::min(a, b);
    const std::uint64_t moved = a > b ? q0 : q1;
    while (perm_[moved] > low + 1) {
      if (poll && poll->stop()) return false;
      // Weight Left leaves the centre on the lower site, where the moving qubit now is.
      swap_adjacent_sites(perm_[moved] - 1, Weight::Left);
    }
  }
  if (poll && poll->stop()) return false;
  // The default Right weight leaves the centre on the higher site of the pair.
  apply_two_site(perm_[q0], perm_[q1], gate);
  return true;
}

}  // namespace kq::mps
