#pragma once
// Index tables for walking the basis states of a subset of qubits.
#include <cstdint>
#include <span>
#include <vector>

#include "kq/ir/base/failure.h"

namespace kq {

/// offsets[x] has bit qubits[p] set exactly when bit p of x is set, for every x below
/// 2^|qubits|. Example: qubits (2, 0) give 0, 4, 1, 5.
inline std::vector<std::uint64_t> scatter_offsets(std::span<const std::uint64_t> qubits) {
  std::vector<std::uint64_t> offsets(std::uint64_t{1} << qubits.size(), 0);
  for (std::size_t p = 0; p < qubits.size(); ++p) {
    const std::uint64_t half = std::uint64_t{1} << p;
    for (std::uint64_t x = 0; x < half; ++x) offsets[half + x] = offsets[x] | (std::uint64_t{1} << qubits[p]);
  }
  return offsets;
}

/// The qubits below n that `keep` does not list, ascending. Stops the call unless the
/// entries of `keep` are distinct and below n.
inline std::vector<std::uint64_t> traced_qubits(std::span<const std::uint64_t> keep, std::uint64_t n) {
  std::vector<bool> kept(n, false);
  for (const std::uint64_t q : keep) {
    KQ_CHECK(q < n && !kept[q], "qubit {} cannot be kept from {} qubits", q, n);
    kept[q] = true;
  }
  std::vector<std::uint64_t> traced;
  for (std::uint64_t q = 0; q < n; ++q) {
    if (!kept[q]) traced.push_back(q);
  }
  return traced;
}

}  // namespace kq
