/*
 * Builds the decoder graph as compressed adjacency lists and finds shortest paths in it by
 * breadth-first search, where each edge counts one. The constructor makes one link per data qubit
 * flipping one or two checks, lays the links out per node by qubit, and stores each node's
 * distance to the boundary. append_boundary_path walks down those stored distances.
 * append_pair_path instead runs a fresh search in the caller's PathScratch. Both scan a node's
 * edges in order, which makes the lowest qubit win ties.
 */
#include "kq/qec/decoder_graph.h"

#include <algorithm>
#include <utility>

namespace kq::qec {

DecoderGraph::DecoderGraph(const std::vector<std::vector<std::uint64_t>>& map) : n_checks_(map.size()) {
  // (qubit, check) for every listing, sorted, gives per qubit the checks it flips.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> listed;
  std::size_t total = 0;
  for (const auto& entry : map) total += entry.size();
  listed.reserve(total);
  for (std::uint64_t check = 0; check < map.size(); ++check) {
    for (std::uint64_t q : map[check]) listed.emplace_back(q, check);
  }
  std::sort(listed.begin(), listed.end());

  struct Link {
    std::uint64_t u, v, qubit;
  };
  std::vector<Link> links;  // ascending qubit
  for (std::size_t i = 0; i < listed.size();) {
    const std::uint64_t q = listed[i].first;
    std::uint64_t flipped[2];
    unsigned n_flipped = 0;
    while (i < listed.size() && listed[i].first == q) {
      const std::uint64_t check = listed[i].second;
      std::size_t times = 0;
      // An even count cancels: qubit 5 listed twice in {0, 1, 5, 5, 7} flips nothing there.
      for (; i < listed.size() && listed[i] == std::pair{q, check}; ++i) ++times;
      if (times % 2 == 0) continue;
      // n_flipped keeps counting past two, so a qubit flipping three checks makes no link. Checks
      // arrive ascending, so flipped[0] < flipped[1].
      if (n_flipped < 2) flipped[n_flipped] = check;
      ++n_flipped;
    }
    if (n_flipped == 2) links.push_back({flipped[0], flipped[1], q});
    if (n_flipped == 1) links.push_back({flipped[0], boundary(), q});
  }

  // Degrees are counted one slot ahead and prefix-summed, so offsets_[v] is where node v's edges
  // start. The fill array then serves as each node's write cursor.
  const std::uint64_t n_nodes = n_checks_ + 1;
  offsets_.assign(n_nodes + 1, 0);
  for (const Link& l : links) {
    ++offsets_[l.u + 1];
    ++offsets_[l.v + 1];
  }
  for (std::uint64_t v = 0; v < n_nodes; ++v) offsets_[v + 1] += offsets_[v];
  edges_.resize(offsets_[n_nodes]);
  std::vector<std::uint64_t> fill(offsets_.begin(), offsets_.end() - 1);
  for (std::uint64_t i = 0; i < links.size(); ++i) {  // in qubit order, so each node's edges come out ascending
    const Link& l = links[i];
    edges_[fill[l.u]++] = {l.v, l.qubit, i};
    edges_[fill[l.v]++] = {l.u, l.qubit, i};
  }

  // Breadth-first search from the boundary.
  boundary_dist_.assign(n_nodes, kUnreachable);
  std::vector<std::uint64_t> queue{boundary()};
  boundary_dist_[boundary()] = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint64_t v = queue[head];
    for (std::uint64_t e = offsets_[v]; e < offsets_[v + 1]; ++e) {
      const std::uint64_t to = edges_[e].to;
      if (boundary_dist_[to] != kUnreachable) continue;
      boundary_dist_[to] = boundary_dist_[v] + 1;
      queue.push_back(to);
    }
  }
}

bool DecoderGraph::append_boundary_path(std::uint64_t check, std::vector<std::uint64_t>& qubits) const {
  if (boundary_distance(check) == kUnreachable) return false;
  // Each step takes the first edge to a node one closer, which is the lowest qubit. On a 10-qubit
  // chain, check 4 is five edges from the boundary either way, and qubit 4 comes before qubit 5,
  // so the path is 4, 3, 2, 1, 0.
  for (std::uint64_t v = check; v != boundary();) {
    const std::uint64_t want = boundary_dist_[v] - 1;
    std::uint64_t e = offsets_[v];
    while (boundary_dist_[edges_[e].to] != want) ++e;  // a shortest path exists
    qubits.push_back(edges_[e].qubit);
    v = edges_[e].to;
  }
  return true;
}

bool DecoderGraph::append_pair_path(std::uint64_t a, std::uint64_t b, PathScratch& scratch,
                                    std::vector<std::uint64_t>& qubits, StopPoll& poll) const {
  if (a >= n_checks_ || b >= n_checks_) return false;
  const std::uint64_t n_nodes = n_checks_ + 1;
  // Scratch is reset only when the node count changes. Otherwise, raising generation makes every
  // older seen mark stale without clearing the arrays.
  if (scratch.seen.size() != n_nodes) {
    scratch.dist.assign(n_nodes, 0);
    scratch.seen.assign(n_nodes, 0);
    scratch.generation = 0;
  }
  const std::uint64_t gen = ++scratch.generation;
  auto& dist = scratch.dist;
  auto& seen = scratch.seen;
  auto& queue = scratch.queue;
  // Search from a until b is found: every node closer to a than b is then settled, which
  // is all the trace back from b looks at.
  queue.assign(1, a);
  seen[a] = gen;
  dist[a] = 0;
  bool found = false;
  for (std::size_t head = 0; head < queue.size() && !found; ++head) {
    const std::uint64_t v = queue[head];
    // The poll is asked once per dequeued node, weighted by degree plus one.
    if (poll.stop(offsets_[v + 1] - offsets_[v] + 1)) return false;
    for (std::uint64_t e = offsets_[v]; e < offsets_[v + 1]; ++e) {
      const std::uint64_t to = edges_[e].to;
      if (seen[to] == gen) continue;
      seen[to] = gen;
      dist[to] = dist[v] + 1;
      if (to == b) {
        found = true;
        break;
      }
      queue.push_back(to);
    }
  }
  if (!found) return false;
  // On a 3-check chain with a = 0 and b = 2, both routes take two edges. Check 2's qubit 2,
  // towards check 1, precedes qubit 3, towards the boundary, so the direct path wins.
  for (std::uint64_t v = b; v != a;) {
    const std::uint64_t want = dist[v] - 1;
    std::uint64_t e = offsets_[v];
    while (seen[edges_[e].to] != gen || dist[edges_[e].to] != want) ++e;
    qubits.push_back(edges_[e].qubit);
    v = edges_[e].to;
  }
  return true;
}

}  // namespace kq::qec
