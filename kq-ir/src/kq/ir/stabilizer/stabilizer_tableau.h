#pragma once
// The Clifford tableau of an n-qubit stabilizer state (Aaronson-Gottesman): 2n signed Pauli
// rows, destabilizers 0..n-1 and stabilizers n..2n-1 (row n+i pairs with row i). Each row's
// Pauli on qubit j is the bit pair (x, z): (1,0) X, (0,1) Z, (1,1) the Hermitian Y.
//
// Storage: one buffer per bit plane, word-major: word w of all 2n rows is contiguous, so a
// gate on a qubit is one streaming pass over a column of 2n words. Bits at positions n and
// above stay zero. The tableau models only the unitary Clifford part of a circuit;
// measurement happens in sampling, which works on its own copy.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kq/ir/base/error.h"
#include "kq/ir/circuit/op_type.h"
#include "kq/ir/state/shot_histogram.h"

namespace kq {

/// Largest qubit count of a tableau.
inline constexpr std::size_t kTableauMaxQubits = 1024;

/// One gate of a gate list: name and qubits.
using TableauGate = std::pair<std::string, std::vector<std::uint64_t>>;
/// One gate of a circuit: kind and qubits.
using TableauOp = std::pair<OpKind, std::vector<std::uint64_t>>;

/// The tableau's bits as bytes: x and z are 2n x n row-major (entry (i, j) at i n + j),
/// r holds the 2n sign bits; every byte 0 or 1.
struct TableauBits {
  std::vector<std::uint8_t> x;
  std::vector<std::uint8_t> z;
  std::vector<std::uint8_t> r;
};

class StabilizerTableau {
 public:
  /// The state with every qubit 0. Stops with "Tableau supports n ≤ 1024" above 1024.
  explicit StabilizerTableau(std::size_t n);

  /// The new tableau of n qubits with `gates` applied in order, or the first gate's error;
  /// stops (Interrupted) when the host asks between gates.
  static std::expected<StabilizerTableau, Error> from_gate_list(std::size_t n, std::span<const TableauGate> gates);
  /// The same for gates given by kind.
  static std::expected<StabilizerTableau, Error> from_ops(std::size_t n, std::span<const TableauOp> ops);

  /// Applies a gate of kind `kind` by its Clifford rule (`clifford_rule` of the gate
  /// catalogue): H, S, Sdg, X, Y, Z, SX, SXdg on the first qubit; CNOT (control, target),
  /// CZ, CY (control, target), SWAP on the first two; the rest of the list is ignored. Id
  /// and Barrier change nothing. Measure changes nothing and marks its qubits as measured;
  /// Reset changes nothing (valid on a qubit no gate has touched). Refuses (Value), leaving
  /// the tableau unchanged: a kind without a rule ("Unsupported gate: {}", named by its
  /// upper-cased record name), a qubit index of n or more, equal qubits for CNOT/CZ/CY, a
  /// gate on a measured qubit and a RESET of a qubit a gate has touched. A list shorter
  /// than the gate's arity stops the call. Messages name the kind by its first tableau name.
  std::expected<void, Error> apply_gate(OpKind kind, std::span<const std::uint64_t> qubits);

  /// Applies a gate by its exact upper-case name, the tableau's name column of the gate
  /// catalogue: H, S, SDG, X, Y, Z, SX, SXDG, CX/CNOT, CZ, CY, SWAP, ID, BARRIER, MEASURE,
  /// RESET. An unknown name is refused ("Unsupported gate: {}"); messages use `name` as given.
  std::expected<void, Error> apply_gate(std::string_view name, std::span<const std::uint64_t> qubits);

  /// Expectation (+1, -1 or 0) of the Pauli string whose qubit j is read from the lowest
  /// bits of (px[j], pz[j]). Stops unless px, then pz, hold n entries.
  double pauli_expval(std::span<const std::uint8_t> px, std::span<const std::uint8_t> pz) const;

  /// The bits as bytes.
  TableauBits to_bit_matrices() const;

  /// Measures every qubit `shots` times into a histogram whose keys print qubit 0 first.
  /// Shot s draws from a generator seeded with (base + s) mod 2^64, where base is `seed` or,
  /// without one, the calling thread's next 64-bit draw (taken before any work, and not at
  /// all for 0 shots). The same base gives the same histogram for any worker count. Stops
  /// (Interrupted) when the host asks between pieces of work.
  std::expected<ShotHistogram, Error> sample(std::uint64_t shots, std::optional<std::uint64_t> seed) const;

  std::size_t n() const noexcept { return n_; }
  std::size_t words() const noexcept { return words_; }
  std::size_t rows() const noexcept { return 2 * n_; }

  /// Word w of the X (Z) part of row i; the sign bit of row i.
  std::uint64_t x_word(std::size_t i, std::size_t w) const noexcept { return x_[w * rows() + i]; }
  std::uint64_t z_word(std::size_t i, std::size_t w) const noexcept { return z_[w * rows() + i]; }
  std::uint64_t sign(std::size_t i) const noexcept { return r_[i]; }

 private:
  std::expected<void, Error> apply_kind(OpKind kind, std::string_view name, std::span<const std::uint64_t> qubits);
  std::expected<void, Error> check_gate_qubits(OpKind kind, std::string_view name,
                                               std::span<const std::uint64_t> qubits, std::size_t arity) const;

  std::size_t n_ = 0;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> x_;  // word w of row i at w * 2n + i
  std::vector<std::uint64_t> z_;
  std::vector<std::uint64_t> r_;  // 0 or 1 per row
  // Per qubit: kTouched once a gate acted on it, kMeasured once MEASURE named it.
  std::vector<std::uint8_t> marks_;

  template <class Rule>
  friend void apply_rule(StabilizerTableau& t, std::size_t a, std::size_t b, Rule rule);
};

}  // namespace kq
