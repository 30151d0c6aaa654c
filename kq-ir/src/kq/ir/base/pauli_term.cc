/*
 * Converts Pauli code lists into flip and sign bit masks, and finds the first flipping code past a
 * qubit count.
 */
#include "kq/ir/base/pauli_term.h"

namespace kq {

void add_pauli(PauliMasks& m, std::uint8_t code, std::uint64_t q) {
  const std::uint64_t bit = std::uint64_t{1} << q;
  if (flips_qubit(code)) m.flip |= bit;
  if (signs_qubit(code)) m.sign |= bit;
  if (code == PauliTerm::kY) ++m.n_y;
}

PauliMasks pauli_masks(std::span<const std::uint8_t> codes, std::uint64_t n) {
  PauliMasks m;
  // Positions are capped at 64 because each mask is one 64-bit word; shifting by 64 or more is
  // undefined.
  for (std::size_t q = 0; q < codes.size() && q < n && q < 64; ++q) add_pauli(m, codes[q], q);
  return m;
}

std::int64_t first_flip_beyond(std::span<const std::uint8_t> codes, std::uint64_t n_qubits) {
  // The scan starts at n_qubits, so codes below it are never reported.
  for (std::size_t l = n_qubits; l < codes.size(); ++l) {
    if (flips_qubit(codes[l])) return static_cast<std::int64_t>(l);
  }
  return -1;
}

}  // namespace kq
