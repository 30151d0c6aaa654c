#pragma once
// Group geometry of the density-matrix kernels. A density matrix of n qubits is 4^n
// entries in the engine layout: entry (ket r, bra c) lies at r | (c << n), so qubit q
// owns index bit q (ket) and bit q + n (bra). A kernel on one or two qubits updates the
// matrix group by group: a group is every combination of the ket and bra bits of those
// qubits with all other index bits fixed (4 entries for one qubit, 16 for two).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace kq::simd {

/// Qubit count of a density matrix of `len` entries: half the trailing zero bits of
/// `len`, rounded down (so 4^n gives n).
inline unsigned dm_qubit_count(std::uint64_t len) {
  return static_cast<unsigned>(std::countr_zero(len)) / 2;
}

/// Where the groups of one kernel call lie in the buffer. Built only through
/// `one_qubit` / `two_qubit`, which refuse bad qubits, so a DmGroups always describes
/// groups inside the buffer.
///
/// Example, n = 2, qubits (a, b) = (0, 1): positions {0, 1, 2, 3}, one group (base 0);
/// ket = {0, 2, 1, 3}, bra = {0, 8, 4, 12}; entry (ket 1, bra 2) of rho, local ket index
/// 2 (bit of a set) and local bra index 1 (bit of b set), is at 0 | 1 | 8 = 9.
struct DmGroups {
  unsigned n = 0;                        ///< qubits of the density matrix
  std::uint64_t count = 0;               ///< number of groups: len / 4 or len / 16
  unsigned n_positions = 0;              ///< 2 (one qubit) or 4 (two qubits)
  std::array<unsigned, 4> positions{};   ///< index bits of the group, ascending
  std::array<std::uint64_t, 4> ket{};    ///< offset of local ket index k (first qubit high)
  std::array<std::uint64_t, 4> bra{};    ///< offset of local bra index l (first qubit high)

  /// Index of the first entry of group g: g with a zero bit inserted at each position,
  /// in ascending order of position.
  std::uint64_t base(std::uint64_t g) const {
    for (unsigned i = 0; i < n_positions; ++i) {
      const std::uint64_t low = (std::uint64_t{1} << positions[i]) - 1;
      g = (g & low) | ((g & ~low) << 1);
    }
    return g;
  }

  /// End of the run of groups from g that differ from g only below the lowest position,
  /// at most `end`: over such a run base(g + t) = base(g) + t.
  std::uint64_t run_end(std::uint64_t g, std::uint64_t end) const {
    const std::uint64_t low = (std::uint64_t{1} << positions[0]) - 1;
    return std::min(end, (g | low) + 1);
  }

  /// Groups of qubit q. Stops the call (naming `kernel`) unless q < n.
  static DmGroups one_qubit(const char* kernel, std::uint64_t len, std::uint64_t q);

  /// Groups of the ordered pair (a, b), a the high bit of the local indices. Stops the
  /// call (naming `kernel`) unless a < n, b < n and a != b.
  static DmGroups two_qubit(const char* kernel, std::uint64_t len, std::uint64_t a, std::uint64_t b);
};

}  // namespace kq::simd
