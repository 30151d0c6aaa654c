#pragma once
// Where each logical (circuit) qubit sits on the device, and which logical qubit each
// physical qubit holds. Router layouts are as long as the device; logical indices at or
// above the circuit's qubit count are free positions that hold no circuit qubit.
#include <cstdint>
#include <utility>
#include <vector>

namespace kq::router {

struct Layout {
  std::vector<std::uint64_t> logical_to_physical;
  std::vector<std::uint64_t> physical_to_logical;  ///< the inverse permutation

  std::uint64_t size() const { return logical_to_physical.size(); }

  /// Every qubit on itself.
  static Layout identity(std::uint64_t n);
  /// logical_to_physical = `perm`. Stops with "index out of bounds: the len is {} but the
  /// index is {}" on an entry not below perm.size(); a repeated entry is not detected.
  static Layout from_permutation(std::vector<std::uint64_t> perm);

  /// Exchanges the logical qubits held by physical qubits a and b.
  void swap_physical(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t la = physical_to_logical[a];
    const std::uint64_t lb = physical_to_logical[b];
    std::swap(physical_to_logical[a], physical_to_logical[b]);
    logical_to_physical[la] = b;
    logical_to_physical[lb] = a;
  }

  friend bool operator==(const Layout&, const Layout&) = default;
};

}  // namespace kq::router
