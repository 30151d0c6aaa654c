#pragma once
// One term of an observable: a Pauli string with a complex coefficient, the meaning of its
// codes, and the bit masks every evaluator reads a string through.
#include <cstdint>
#include <span>
#include <vector>

namespace kq {

/// A weighted Pauli string. `paulis[q]` acts on qubit q: 0 = I, 1 = X, 2 = Y, 3 = Z; other
/// codes act as I, and qubits past the end of the list are I. The weight is
/// coef_re + i coef_im. An observable is a list of terms.
struct PauliTerm {
  /// The codes of `paulis`. (The twirl tables of circuit/pauli_twirl.h number them apart.)
  static constexpr std::uint8_t kX = 1;
  static constexpr std::uint8_t kY = 2;
  static constexpr std::uint8_t kZ = 3;

  std::vector<std::uint8_t> paulis;
  double coef_re = 0.0;
  double coef_im = 0.0;
};

/// True for X and Y: the codes that flip their qubit.
constexpr bool flips_qubit(std::uint8_t code) { return code == PauliTerm::kX || code == PauliTerm::kY; }
/// True for Y and Z: the codes that put a sign on their qubit's 1.
constexpr bool signs_qubit(std::uint8_t code) { return code == PauliTerm::kY || code == PauliTerm::kZ; }

/// A Pauli string as bits: P|k> = i^n_y (-1)^popcount(k & sign) |k ^ flip>, since
/// Y|0> = i|1> and Y|1> = -i|0>.
struct PauliMasks {
  std::uint64_t flip = 0;  ///< X and Y positions
  std::uint64_t sign = 0;  ///< Y and Z positions
  unsigned n_y = 0;        ///< Y count (the Y positions are flip & sign)
};

/// The masks of the codes at positions below `n` (and below 64); the codes from there on
/// are left out: the caller treats them as I or refuses them first.
PauliMasks pauli_masks(std::span<const std::uint8_t> codes, std::uint64_t n);
inline PauliMasks pauli_masks(const PauliTerm& term, std::uint64_t n) { return pauli_masks(term.paulis, n); }

/// Adds the code `code` at position q (below 64) to `m`; codes other than X, Y, Z add nothing.
void add_pauli(PauliMasks& m, std::uint8_t code, std::uint64_t q);

/// The first position of an X or Y code at or beyond `n_qubits` (such a code flips a bit
/// the state does not have), or -1 when there is none.
std::int64_t first_flip_beyond(std::span<const std::uint8_t> codes, std::uint64_t n_qubits);

}  // namespace kq
