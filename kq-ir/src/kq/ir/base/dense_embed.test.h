#pragma once
// Test-only dense reference: a gate's matrix as an operator on the whole register, built
// entry by entry from its definition, for checks against the engines' own layouts.
#include <cstdint>
#include <vector>

#include <Eigen/Core>

namespace kq::test {

/// The 2^n x 2^n matrix of `m` on `qubits` (qubit q = bit q of the global index; the first
/// listed qubit = high bit of m's index): G(r, c) = m(local(r), local(c)) when r and c agree
/// off the listed qubits, else 0.
inline Eigen::MatrixXcd embed(const Eigen::MatrixXcd& m, const std::vector<std::uint64_t>& qubits, std::uint64_t n) {
  const std::uint64_t dim = std::uint64_t{1} << n;
  std::uint64_t gate_bits = 0;
  for (std::uint64_t q : qubits) gate_bits |= std::uint64_t{1} << q;
  const auto local = [&](std::uint64_t x) {
    std::uint64_t l = 0;
    for (std::uint64_t q : qubits) l = 2 * l + ((x >> q) & 1);
    return static_cast<Eigen::Index>(l);
  };
  Eigen::MatrixXcd g = Eigen::MatrixXcd::Zero(static_cast<Eigen::Index>(dim), static_cast<Eigen::Index>(dim));
  for (std::uint64_t r = 0; r < dim; ++r) {
    for (std::uint64_t c = 0; c < dim; ++c) {
      if ((r & ~gate_bits) == (c & ~gate_bits)) {
        g(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = m(local(r), local(c));
      }
    }
  }
  return g;
}

}  // namespace kq::test
