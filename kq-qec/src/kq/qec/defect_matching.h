#pragma once
// How the two decoders group the fired checks (defects) before any path is drawn: the
// greedy nearest-neighbour pairing and the union-find clusters of neighbouring checks.
// Both look only at check indices, not at the decoder graph.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kq::qec {

/// The partner of a defect matched to the boundary.
inline constexpr std::uint64_t kBoundaryMatch = UINT64_MAX;

/// Defect a paired with defect b (a < b), or matched to the boundary (b = kBoundaryMatch).
struct Match {
  std::uint64_t a = 0;
  std::uint64_t b = kBoundaryMatch;
  bool operator==(const Match&) const = default;
};

/// Ascending indices of the non-zero bytes of `syndrome`.
std::vector<std::uint64_t> collect_defects(std::span<const std::uint8_t> syndrome);

/// Greedy pairing of ascending `defects`: repeatedly the leftmost pair of list neighbours
/// with the smallest index gap, until at most one is left, which goes to the boundary as
/// the last match. The same matches as rescanning all remaining pairs for the first
/// strictly smallest gap, in O(D log D).
std::vector<Match> greedy_matches(std::span<const std::uint64_t> defects);

/// Root of `x` in the forest `parent`, every node on the way re-pointed at it.
/// Precondition: x < parent.size().
std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x);

/// Defects [begin, end) by position in the defect list: one cluster.
struct Cluster {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Cluster&) const = default;
};

/// Clusters of ascending `defects`: neighbouring checks (indices differing by one) are
/// joined in a union-find forest (union by rank, path compression), so each cluster is a
/// maximal run of consecutive indices. Clusters come in ascending order of their first
/// defect, so results repeat from run to run.
std::vector<Cluster> union_find_clusters(std::span<const std::uint64_t> defects);

}  // namespace kq::qec
