/*
 * Reads values out of an MPSState without sampling it: Pauli expectations, the dense statevector
 * and a right-canonical QR sweep, plus circuit-level wrappers that call evolve_mps and then read
 * the result. Expectations come from a boundary matrix that `transfer` folds over the sites,
 * starting from a 1x1 matrix of ones. `expectations` first length-checks every string and checks
 * that the tensors are finite. It then maps each qubit-addressed string to sites through perm. One
 * string gets two plain contractions; several share precomputed left and right environments. Each
 * result is divided by the norm that `checked_norm` accepts.
 */
#include "kq/ir/mps/mps_readout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <Eigen/QR>
#include <fmt/format.h>

#include "kq/ir/base/failure.h"
#include "kq/ir/base/interrupt.h"
#include "kq/ir/base/memory_guard.h"
#include "kq/ir/circuit/quantum_dag.h"
#include "kq/ir/mps/mps_evolution.h"

namespace kq::mps {
namespace {

using Index = Eigen::Index;

// A string may be shorter than the qubit count, and the rest is identity. A longer one stops the
// call through KQ_CHECK.
void check_length(const MPSState& state, std::size_t length) {
  KQ_CHECK(length <= state.n_qubits(), "pauli string length {} exceeds n_qubits {}", length, state.n_qubits());
}

// One site of the boundary contraction: E <- A0^H E B0 + A1^H E B1 with (B0, B1) the site's
// blocks under the Pauli of `code` (E indexed bra bond, ket bond).
Matrix transfer(const Matrix& e, const Matrix& t, std::uint8_t code) {
  // `t` has 2*dl rows: a0 is the bit-0 block and a1 the bit-1 block, each dl x dr. `e` is dl x dl,
  // and the result is dr x dr.
  const Index dl = t.rows() / 2;
  const auto a0 = t.topRows(dl);
  const auto a1 = t.bottomRows(dl);
  const Complex i(0.0, 1.0);
  Matrix eb0, eb1;
  // Ket blocks after the Pauli: X swaps them; Y gives B0 = -i A1 and B1 = i A0; Z negates the
  // bit-1 block. Any other code acts as the identity.
  switch (code) {
    case 1: eb0.noalias() = e * a1, eb1.noalias() = e * a0; break;
    case 2: eb0.noalias() = -i * (e * a1), eb1.noalias() = i * (e * a0); break;
    case 3: eb0.noalias() = e * a0, eb1.noalias() = -(e * a1); break;
    default: eb0.noalias() = e * a0, eb1.noalias() = e * a1; break;
  }
  Matrix next = a0.adjoint() * eb0;
  next.noalias() += a1.adjoint() * eb1;
  return next;
}

// <psi|P|psi> of a site-addressed string, polling between sites; false when the host asked
// to stop.
bool contract_string(const MPSState& state, std::span<const std::uint8_t> codes, InterruptPoll& poll, Complex& out) {
  // The 1x1 start fits site 0's left bond of width 1. After the last site (right bond 1), e is 1x1
  // and holds the value.
  Matrix e = Matrix::Ones(1, 1);
  for (std::uint64_t s = 0; s < state.n_qubits(); ++s) {
    if (poll.stop()) return false;
    // Sites past the string's end take code 0, so an empty span yields <psi|psi>.
    e = transfer(e, state.tensors()[s], s < codes.size() ? codes[s] : 0);
  }
  out = e(0, 0);
  return true;
}

// Several strings against one state: the identity parts left and right of each string's
// support come from environments computed once, so a local string costs its support only.
// False when the host asked to stop.
bool expvals_with_environments(const MPSState& state, std::span<const Codes> by_site, double& norm,
                               InterruptPoll& poll, std::vector<Complex>& out) {
  const std::uint64_t n = state.n_qubits();
  const auto& ts = state.tensors();
  // left[s] contracts sites 0..s-1 with the identity, and right[s] contracts sites s..n-1. Both
  // end with 1x1 ones.
  std::vector<Matrix> left(n + 1), right(n + 1);
  left[0] = Matrix::Ones(1, 1);
  for (std::uint64_t s = 0; s < n; ++s) {
    if (poll.stop()) return false;
    left[s + 1] = transfer(left[s], ts[s], 0);
  }
  right[n] = Matrix::Ones(1, 1);
  // The unsigned count runs n-1 down to 0; the `s-- > 0` test ends the loop without wrapping.
  // right[s] is dl x dl of site s.
  for (std::uint64_t s = n; s-- > 0;) {  // R_s = sum_b conj(A_b) R_{s+1} A_b^T
    if (poll.stop()) return false;
    const Index dl = ts[s].rows() / 2;
    Matrix r = ts[s].topRows(dl).conjugate() * right[s + 1] * ts[s].topRows(dl).transpose();
    r.noalias() += ts[s].bottomRows(dl).conjugate() * right[s + 1] * ts[s].bottomRows(dl).transpose();
    right[s] = std::move(r);
  }
  // The full left environment is the unnormalised <psi|psi>.
  norm = left[n](0, 0).real();
  out.reserve(by_site.size());
  for (const Codes& c : by_site) {
    // The support is the span of codes 1..3; other bytes are identity. Example: codes {0,3,0,1} on
    // 4 sites give first 1 and last 3, so the sweep runs sites 1..3 from left[1] and closes with
    // right[4].
    std::uint64_t first = n, last = 0;
    for (std::uint64_t s = 0; s < c.size(); ++s) {
      if (c[s] >= 1 && c[s] <= 3) first = std::min(first, s), last = s;
    }
    // No non-identity code, so the value is the norm itself.
    if (first == n) {
      out.push_back(left[n](0, 0));
      continue;
    }
    Matrix e = left[first];
    for (std::uint64_t s = first; s <= last; ++s) {
      if (poll.stop()) return false;
      e = transfer(e, ts[s], c[s]);
    }
    // e and right[last+1] are both indexed (bra bond, ket bond) on the same bond, so the closing
    // trace is their elementwise product summed.
    out.push_back(e.cwiseProduct(right[last + 1]).sum());
  }
  return true;
}

}  // namespace

// Same contraction as contract_string but without polling. An empty string gives <psi|psi>, which
// mps_norm_sq relies on.
Complex pauli_expval_by_site(const MPSState& state, std::span<const std::uint8_t> codes) {
  check_length(state, codes.size());
  Matrix e = Matrix::Ones(1, 1);
  for (std::uint64_t s = 0; s < state.n_qubits(); ++s) e = transfer(e, state.tensors()[s], s < codes.size() ? codes[s] : 0);
  return e(0, 0);
}

// Example: with perm {0,2,3,1}, the code at position 1 (qubit 1) lands on site 2. Sites that no
// code reaches stay 0.
Codes codes_by_site(const MPSState& state, std::span<const std::uint8_t> codes) {
  check_length(state, codes.size());
  Codes out(state.n_qubits(), 0);
  for (std::size_t q = 0; q < codes.size(); ++q) out[state.perm()[q]] = codes[q];
  return out;
}

bool tensors_finite(const MPSState& state) {
  return std::all_of(state.tensors().begin(), state.tensors().end(), [](const Matrix& t) { return t.allFinite(); });
}

std::expected<void, Error> check_finite(const MPSState& state, ErrorKind kind) {
  if (tensors_finite(state)) return {};
  return fail(kind, "the MPS state holds values that are not finite (a gate parameter is NaN or infinite)");
}

std::expected<double, Error> checked_norm(const MPSState& state, double norm, ErrorKind kind) {
  if (auto ok = check_finite(state, kind); !ok) return std::unexpected(std::move(ok.error()));
  // `!(norm > 1e-300)` also catches NaN; isfinite catches +infinity.
  if (!(norm > 1e-300) || !std::isfinite(norm)) {
    return failf(kind, "the MPS state has squared norm {} and cannot be normalised", norm);
  }
  return norm;
}

std::expected<std::vector<Complex>, Error> expectations(const MPSState& state, std::span<const Codes> strings,
                                                        ErrorKind kind) {
  // Every string is checked before the empty case returns, so a bad length stops the call even
  // when nothing else would run.
  for (const Codes& c : strings) check_length(state, c.size());
  if (strings.empty()) return std::vector<Complex>{};
  // check_finite fails first inside checked_norm, so this returns the shared non-finite message.
  if (!tensors_finite(state)) return std::unexpected(checked_norm(state, 0.0, kind).error());
  std::vector<Codes> by_site;
  by_site.reserve(strings.size());
  for (const Codes& c : strings) by_site.push_back(codes_by_site(state, c));
  std::vector<Complex> out;
  double raw_norm = 0.0;
  InterruptPoll poll;
  // With one string, two plain sweeps (norm, then the string) replace building both environments.
  if (by_site.size() == 1) {
    Complex norm_value, value;
    if (!contract_string(state, {}, poll, norm_value) || !contract_string(state, by_site[0], poll, value)) {
      return fail(ErrorKind::Interrupted, "interrupted");
    }
    raw_norm = norm_value.real();
    out.push_back(value);
  } else if (!expvals_with_environments(state, by_site, raw_norm, poll, out)) {
    return fail(ErrorKind::Interrupted, "interrupted");
  }
  const auto norm = checked_norm(state, raw_norm, kind);
  if (!norm) return std::unexpected(norm.error());
  // Every value is divided by the same checked squared norm.
  for (Complex& v : out) v /= *norm;
  return out;
}

std::expected<std::vector<Complex>, Error> to_statevector(const MPSState& state, bool by_qubit) {
  const std::uint64_t n = state.n_qubits();
  // Past 59 qubits 2^n entries of 16 bytes overflow the address range; below, the guard
  // refuses what the machine cannot hold.
  if (n <= 59) {
    // 16 bytes per complex double, times 2^n entries.
    if (auto ok = check_dense_allocation(static_cast<unsigned>(n), std::uint64_t{16} << n, "statevector"); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  // Reached only when n is above 59 or the guard passed.
  KQ_CHECK(n <= 59, "capacity overflow");
  // Rows of `m` index the bits of the sites contracted so far (bit j = site j); each site
  // stacks m*A0 over m*A1. Bonds never exceed 2^min(s+1, n-s-1), so m stays within 2^n.
  Matrix m = Matrix::Ones(1, 1);
  for (std::uint64_t s = 0; s < n; ++s) {
    const Matrix& t = state.tensors()[s];
    const Index dl = t.rows() / 2;
    // The top half of the rows takes bit 0 of site s and the bottom half bit 1. After sites 0 and
    // 1, row b0 + 2*b1 holds that pair.
    Matrix next(2 * m.rows(), t.cols());
    next.topRows(m.rows()).noalias() = m * t.topRows(dl);
    next.bottomRows(m.rows()).noalias() = m * t.bottomRows(dl);
    m = std::move(next);
  }
  // The last site's right bond is 1, so m is a single column of 2^n rows.
  std::vector<Complex> out(std::size_t{1} << n);
  if (!by_qubit || state.identity_perm()) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = m(static_cast<Index>(i), 0);
    return out;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::size_t j = 0;
    // Site s's bit moves to the bit of the qubit on it. Example: with n = 2 and inv_perm {1,0}, i
    // = 1 (site 0 set) goes to j = 2.
    for (std::uint64_t s = 0; s < n; ++s) j |= ((i >> s) & 1) << state.inv_perm()[s];
    out[j] = m(static_cast<Index>(i), 0);
  }
  return out;
}

void canonicalize(MPSState& state) {
  const std::uint64_t n = state.n_qubits();
  // With fewer than two sites there is no bond to move; the centre is left as it was.
  if (n < 2) return;
  auto& tensors = state.tensors();
  // The cap is bond_dim, at least 1, and clamped to 2^30 so it fits an Index.
  const Index cap = static_cast<Index>(std::min<std::uint64_t>(std::max<std::uint64_t>(state.bond_dim(), 1), 1u << 30));
  // The sweep runs from site n-1 down to site 1; site 0 receives the last R^H and becomes the
  // centre.
  for (std::uint64_t s = n - 1; s >= 1; --s) {
    Matrix& t = tensors[s];
    const Index dl = t.rows() / 2, dr = t.cols();
    Matrix mh(2 * dr, dl);  // [A0 | A1]^H
    mh.topRows(dr) = t.topRows(dl).adjoint();
    mh.bottomRows(dr) = t.bottomRows(dl).adjoint();
    Eigen::HouseholderQR<Matrix> qr(mh);
    // k columns of Q are kept: no more than the rank bound min(dl, 2dr) or the cap.
    const Index k = std::min({dl, 2 * dr, cap});
    // Multiplying by the first k identity columns gives the thin Q, 2dr x k.
    const Matrix q = qr.householderQ() * Matrix::Identity(2 * dr, k);
    Matrix fresh(2 * k, dr);
    // The new site is Q^H split into its two blocks, so A0 A0^H + A1 A1^H = I.
    fresh.topRows(k) = q.topRows(dr).adjoint();
    fresh.bottomRows(k) = q.bottomRows(dr).adjoint();
    // From mh = QR, [A0 | A1] = R^H Q^H, so the left neighbour absorbs R^H (the first k rows of
    // R).
    const Matrix w = qr.matrixQR().topRows(k).triangularView<Eigen::Upper>().toDenseMatrix().adjoint();  // dl x k
    Matrix& prev = tensors[s - 1];
    const Index pl = prev.rows() / 2;
    Matrix moved(2 * pl, k);
    // Both blocks of the left neighbour take R^H; its right bond becomes k.
    moved.topRows(pl).noalias() = prev.topRows(pl) * w;
    moved.bottomRows(pl).noalias() = prev.bottomRows(pl) * w;
    prev = std::move(moved);
    t = std::move(fresh);
  }
  state.mark_centre(0);
}

std::expected<std::vector<Complex>, Error> mps_pauli_expval_batch(const QuantumDAG& circuit, std::uint64_t bond_dim,
                                                                  std::span<const Codes> strings) {
  // Strings are checked against the circuit before the evolution runs.
  for (const Codes& c : strings) {
    KQ_CHECK(c.size() <= circuit.n_qubits(), "pauli string length {} exceeds n_qubits {}", c.size(),
             circuit.n_qubits());
  }
  auto state = evolve_mps(circuit, bond_dim);
  if (!state) return std::unexpected(std::move(state.error()));
  return expectations(*state, strings, ErrorKind::Value);
}

std::expected<double, Error> mps_norm_sq(const QuantumDAG& circuit, std::uint64_t bond_dim) {
  auto state = evolve_mps(circuit, bond_dim);
  if (!state) return std::unexpected(std::move(state.error()));
  // An empty string gives the unnormalised <psi|psi>.
  return pauli_expval_by_site(*state, {}).real();
}

}  // namespace kq::mps
