#pragma once
// The decoder graph of a syndrome-to-qubit map: one node per check (map entry) and one
// boundary node; a data qubit that flips exactly two checks is an edge between them, one
// that flips exactly one check an edge from it to the boundary. Corrections are the
// qubits of shortest paths in this graph, so flipping them fires exactly the two ends.
#include <cstdint>
#include <span>
#include <vector>

#include "kq/qec/stop_poll.h"

namespace kq::qec {

/// Distance of a node that no path joins.
inline constexpr std::uint64_t kUnreachable = UINT64_MAX;

/// Working memory of the pair searches of one decode call.
struct PathScratch {
  std::vector<std::uint64_t> dist;
  std::vector<std::uint64_t> seen;  ///< generation in which dist was set
  std::vector<std::uint64_t> queue;
  std::uint64_t generation = 0;
};

class DecoderGraph {
 public:
  /// One end of a link: the node it leads to, the data qubit that is the link and the
  /// link's number (0 … n_links-1, the same from both ends).
  struct Edge {
    std::uint64_t to;
    std::uint64_t qubit;
    std::uint64_t link;
  };

  /// Builds the graph of `map` (entry i lists the data qubits of check i). A qubit listed
  /// an even number of times in one entry does not flip that check; a qubit that flips
  /// three or more checks is no edge. Nothing is refused.
  explicit DecoderGraph(const std::vector<std::vector<std::uint64_t>>& map);

  std::uint64_t n_checks() const { return n_checks_; }
  /// The boundary node, numbered after the checks.
  std::uint64_t boundary() const { return n_checks_; }
  /// The edges of node `v` (a check or the boundary), ascending by qubit.
  std::span<const Edge> edges(std::uint64_t v) const {
    return {edges_.data() + offsets_[v], edges_.data() + offsets_[v + 1]};
  }
  std::uint64_t n_links() const { return edges_.size() / 2; }

  /// Edges on a shortest path from `check` to the boundary; kUnreachable for a check off
  /// the map or without such a path.
  std::uint64_t boundary_distance(std::uint64_t check) const {
    return check < n_checks_ ? boundary_dist_[check] : kUnreachable;
  }

  /// Appends the qubits of a shortest path from `check` to the boundary, taking the lowest
  /// qubit at every step where several shortest paths part (on a chain: towards qubit 0 on
  /// a tie). False, appending nothing, when there is no such path.
  bool append_boundary_path(std::uint64_t check, std::vector<std::uint64_t>& qubits) const;

  /// Appends the qubits of a shortest path between checks `a` and `b` (a != b), which may
  /// pass through the boundary when that is shorter. The path is traced from `b`, taking
  /// the lowest qubit where shortest paths part (on a chain: the direct path on a tie with
  /// the way through the boundary). False, appending nothing, when no path joins them or
  /// when `poll` asks to stop (which the caller then sees in `poll`).
  bool append_pair_path(std::uint64_t a, std::uint64_t b, PathScratch& scratch, std::vector<std::uint64_t>& qubits,
                        StopPoll& poll) const;

 private:

  std::uint64_t n_checks_ = 0;
  std::vector<std::uint64_t> offsets_;  ///< edges of node v: [offsets_[v], offsets_[v + 1])
  std::vector<Edge> edges_;             ///< ascending qubit within each node
  std::vector<std::uint64_t> boundary_dist_;
};

}  // namespace kq::qec
