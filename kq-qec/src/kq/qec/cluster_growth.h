#pragma once
// The union-find decoder's clusters: grown over the decoder graph around the fired checks
// (defects) until each is even or touches the boundary, then peeled into corrections.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kq/qec/decoder_graph.h"
#include "kq/qec/stop_poll.h"

namespace kq::qec {

/// Per-check and per-link state of the growth, at rest between calls (every check its own
/// root and list, nothing grown); a call records what it changes and puts it back, so it
/// touches only the part of the graph its clusters cover.
struct ClusterScratch {
  std::vector<std::uint64_t> parent, rank, head, tail, next, edge_node, edge_qubit, adj_head;
  std::vector<std::uint8_t> odd, touches, mark, done, support;
  std::vector<std::uint64_t> touched, grown_links;

  /// Sizes the state for `n_checks` checks and `n_links` links.
  void fit(std::uint64_t n_checks, std::uint64_t n_links);
  /// Puts every recorded check and link back at rest.
  void rest();
};

/// Corrections of ascending `defects` by growing clusters: every defect starts a cluster
/// of its check; in each round every odd cluster that does not touch the boundary grows
/// by half a link on every link that leaves it; a link grown from both halves joins the
/// clusters at its ends (a union-find forest over the checks, union by rank) or, leading
/// to the boundary, makes its cluster touch the boundary. Growth ends when no cluster is
/// odd and away from the boundary, or none of those can grow. Each cluster is then peeled:
/// the links that joined it form a spanning tree (with its first boundary link, if any),
/// and from the leaves inwards a link is taken when the node below it holds an odd number
/// of defects. The result is the qubits of the taken links, cluster by cluster in
/// ascending order of their first defect, ascending within one; no qubit twice. A defect
/// off the graph, and the last defect of a cluster that stays odd, get nothing. Nullopt
/// when `poll` asks to stop.
std::optional<std::vector<std::uint64_t>> grown_cluster_qubits(const DecoderGraph& graph,
                                                               std::span<const std::uint64_t> defects,
                                                               StopPoll& poll, ClusterScratch& scratch);

}  // namespace kq::qec
