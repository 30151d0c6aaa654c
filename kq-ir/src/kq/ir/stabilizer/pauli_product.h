#pragma once
// The phase of a product of two Pauli rows, 64 qubits at a time. With target bits (a = x,
// b = z) and source bits (c = x, d = z), source * target = i^e * (their XOR) where e counts
// +1 for each qubit whose (target, source) Paulis are (Y,X), (X,Z) or (Z,Y) and -1 for
// (X,Y), (Y,Z) or (Z,X); Y is the Hermitian Y. All-zero lanes contribute nothing.
#include <bit>
#include <cstdint>

namespace kq::stabilizer {

/// e of one word, as an integer to be reduced modulo 4 by the caller.
inline int product_phase_word(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) noexcept {
  const std::uint64_t plus = (a & b & c & ~d) | (d & ((a & ~b & ~c) | (~a & b & c)));
  const std::uint64_t minus = (a & (b ^ c) & d) | (~a & b & c & ~d);
  return std::popcount(plus) - std::popcount(minus);
}

}  // namespace kq::stabilizer
