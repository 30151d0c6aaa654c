#pragma once
// Device connectivity: which physical qubits are linked, and the hop count between any
// two of them. Built once from a qubit count and a link list, never changed afterwards;
// the router reads neighbours and distances in its inner loop, so both are precomputed.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "kq/ir/base/error.h"

namespace kq::router {

/// One link (a, b) between two physical qubits.
using Link = std::pair<std::uint64_t, std::uint64_t>;

/// Hop count of a pair that no path joins.
inline constexpr std::uint64_t kUnreachable = UINT64_MAX;

/// A map, or why it could not be built (a Value, Overflow, Memory or Interrupted error).
template <class T>
using MapResult = std::expected<T, Error>;

class CouplingMap {
 public:
  /// The map of `n_qubits` qubits with `links` (in any order, repeats allowed; each link
  /// is stored both ways). Refused: a self-link (a, a) (Value, "self-link (a, a) in
  /// coupling map") and a hop matrix that does not fit memory (Memory). An endpoint not
  /// below `n_qubits` stops the call with "index out of bounds: the len is {} but the
  /// index is {}" (pairs in order, the first endpoint before the second). The hop counts
  /// take one search per qubit (none for a complete graph); the host's interrupt
  /// (interrupt.h) stops the construction (Interrupted), as it stops every builder.
  static MapResult<CouplingMap> from_edges(std::uint64_t n_qubits, std::span<const Link> links);

  /// 0 - 1 - ... - (n - 1).
  static MapResult<CouplingMap> linear(std::uint64_t n);
  /// rows x cols qubits, qubit r * cols + c; links to the right and downwards. A qubit
  /// count above 2^64 - 1 is refused (Overflow).
  static MapResult<CouplingMap> grid(std::uint64_t rows, std::uint64_t cols);
  /// Every pair linked.
  static MapResult<CouplingMap> all_to_all(std::uint64_t n);
  /// n qubits row by row in w = ceil(sqrt(n)) columns: horizontal links inside a row,
  /// vertical links from even columns only, so the cells are rings of six qubits
  /// (d, d+1, d+2, d+2+w, d+1+w, d+w for an even column of d): a brick-wall lattice.
  static MapResult<CouplingMap> heavy_hex(std::uint64_t n);
  /// The 36-qubit all-to-all device.
  static CouplingMap ionq_forte();
  /// heavy_hex(127): 174 links.
  static CouplingMap ibm_eagle();

  std::uint64_t n_qubits() const { return n_; }
  /// The qubits linked to `q`, ascending. Precondition: q < n_qubits().
  std::span<const std::uint64_t> neighbours(std::uint64_t q) const {
    return {neighbours_.data() + offsets_[q], neighbours_.data() + offsets_[q + 1]};
  }
  /// True when a == b (whatever the value), else when both are qubits of the map and linked.
  bool is_connected(std::uint64_t a, std::uint64_t b) const;
  /// Hop count from a to b: 0 when a == b (whatever the value), kUnreachable when no path
  /// joins them. Stops with the index message when a != b and either is not a qubit.
  std::uint64_t distance(std::uint64_t a, std::uint64_t b) const;
  /// distance() without the checks. Precondition: a, b < n_qubits().
  std::uint64_t hops(std::uint64_t a, std::uint64_t b) const { return hop_[a * n_ + b]; }
  /// Every link once as (smaller, larger), sorted.
  std::vector<Link> edges() const;
  std::uint64_t n_edges() const { return neighbours_.size() / 2; }
  /// The largest finite hop count between two qubits (0 without links).
  std::uint64_t max_distance() const { return max_distance_; }

 private:
  CouplingMap() = default;

  std::uint64_t n_ = 0;
  std::vector<std::uint64_t> offsets_{0};   // neighbours of q: [offsets_[q], offsets_[q + 1])
  std::vector<std::uint64_t> neighbours_;   // ascending per qubit
  std::vector<std::uint64_t> hop_;          // row-major n x n
  std::uint64_t max_distance_ = 0;
};

}  // namespace kq::router
