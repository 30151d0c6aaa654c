#pragma once
// The matrix-product state: one site tensor per qubit, the qubit-to-site permutation left
// by lazy SWAP routing, the bond cap and the truncation telemetry.
//
// Site tensor layout: 2*D_L rows, D_R columns, column-major; row b*D_L + l holds physical
// bit b with left bond index l (rows 0..D_L-1 are the bit-0 block). The amplitude of a basis
// state is the product T_0[b_0] * T_1[b_1] * ... over SITES; qubit q sits at site perm[q].
//
// The state is kept in mixed canonical form: sites left of the orthogonality centre are
// left isometries, sites right of it right isometries, and the centre carries the norm.
// A two-site update first moves the centre onto its pair by exact QR steps, so that the
// weight it discards is the fraction of the state's squared norm that is lost and the cut
// is the best one at that cap.
#include <cstdint>
#include <vector>

#include "kq/ir/base/interrupt.h"
#include "kq/ir/circuit/dense_matrix.h"
#include "kq/ir/mps/two_site_update.h"

namespace kq::mps {

class MPSState {
 public:
  /// n sites in |0> with bonds of width 1, identity permutation, zero telemetry.
  /// `bond_dim` 0 is accepted (every update then keeps one value).
  MPSState(std::uint64_t n_qubits, std::uint64_t bond_dim);

  /// Applies a 4x4 gate to adjacent sites a and b; the gate's first (most significant)
  /// qubit is on site a. Moves the orthogonality centre onto the pair first, so the update
  /// truncates at the centre; afterwards the centre is the site that `weight` names. Folds
  /// the discarded weight into the telemetry. Sites that are not adjacent change nothing.
  /// Stops the call on a = b or a site out of range.
  void apply_two_site(std::uint64_t a, std::uint64_t b, const Matrix& gate, Weight weight = Weight::Right);

  /// Exchanges sites i and i+1 by a SWAP gate (a full, possibly truncating update) and
  /// records it in perm / inv_perm. `weight` Left leaves the centre with the qubit that moved
  /// down, so a chain of SWAPs needs no extra centre moves.
  void swap_adjacent_sites(std::uint64_t i, Weight weight = Weight::Right);

  /// Applies a 4x4 gate to qubits q0 (first) and q1 at any distance: the qubit on the
  /// higher site travels down next to the other one and stays there, carrying the centre.
  /// With `poll`, polls before each SWAP and the gate; false when the host asked to stop
  /// (the state is then partly routed and is to be dropped).
  bool apply_two_qubit(std::uint64_t q0, std::uint64_t q1, const Matrix& gate, InterruptPoll* poll = nullptr);

  /// Applies a one-qubit gate to the site holding qubit q. A unitary keeps the canonical
  /// form wherever the centre is; any other matrix is applied after the centre moves there.
  void apply_one_qubit(std::uint64_t q, const Matrix& gate);

  /// Moves the orthogonality centre to `site` by thin QR steps (exact: no bond is cut; a
  /// bond wider than its site's other side can hold shrinks without loss).
  void move_centre(std::uint64_t site);

  /// Records that a sweep outside this class left the centre on `site`.
  void mark_centre(std::uint64_t site) { centre_ = site; }

  /// Adds one update's discarded weight: w > 0 adds, w > 1e-15 counts as an event, the
  /// maximum follows and asin(sqrt(min(w, 1))) adds to the turning angle; NaN and w <= 0
  /// change nothing.
  void fold_weight(double w);

  /// cos^2(min(pi/2, sum of asin(sqrt(w)))) over the updates, in [0, 1]: each truncation at
  /// the centre turns the normalised state by asin(sqrt(w)) and angles between states add
  /// up at most, so this bounds the fidelity to the exact state from below.
  double fidelity_lower_bound() const;

  std::uint64_t n_qubits() const { return n_qubits_; }
  std::uint64_t bond_dim() const { return bond_dim_; }
  const std::vector<Matrix>& tensors() const { return tensors_; }
  std::vector<Matrix>& tensors() { return tensors_; }
  /// perm[q] = site of qubit q; inv_perm[s] = qubit on site s.
  const std::vector<std::uint64_t>& perm() const { return perm_; }
  const std::vector<std::uint64_t>& inv_perm() const { return inv_perm_; }
  bool identity_perm() const;
  double discarded_weight() const { return discarded_weight_; }
  double max_discarded_weight() const { return max_discarded_weight_; }
  std::uint64_t truncation_events() const { return truncation_events_; }
  /// The site of the orthogonality centre (0 on a fresh state).
  std::uint64_t centre() const { return centre_; }

 private:
  std::vector<Matrix> tensors_;
  std::vector<std::uint64_t> perm_;
  std::vector<std::uint64_t> inv_perm_;
  std::uint64_t n_qubits_ = 0;
  std::uint64_t bond_dim_ = 0;
  double discarded_weight_ = 0.0;
  double max_discarded_weight_ = 0.0;
  std::uint64_t truncation_events_ = 0;
  double angle_ = 0.0;
  std::uint64_t centre_ = 0;
};

/// Applies a one-qubit gate (top-left 2x2 of `gate`; g(p, q) maps input bit q to output
/// bit p) to one site tensor in place. Stops the call on a gate smaller than 2x2.
void apply_site_gate(Matrix& tensor, const Matrix& gate);

/// The 4x4 SWAP gate.
const Matrix& swap_gate();

}  // namespace kq::mps
