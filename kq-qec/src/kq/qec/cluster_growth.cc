/*
 * Runs the union-find decoder in two phases over a caller-owned ClusterScratch. Growth merges
 * clusters round by round through parent/rank roots; each root owns a linked list (head, tail,
 * next) of the checks that may still have open links. Peeling then walks each cluster's tree of
 * joining links and pushes defect parity from the leaves inwards. A guard calls rest on every
 * exit, including the nullopt returns, so the next call starts at rest again.
 */
#include "kq/qec/cluster_growth.h"

#include <algorithm>
#include <numeric>

#include "kq/qec/defect_matching.h"

namespace kq::qec {
namespace {

// Ends a list and marks the absent parent in the peeling walk. It is never a valid index.
constexpr std::uint64_t kNone = UINT64_MAX;

// A link grown from node u (inside a growing cluster) to node w.
struct Grown {
  std::uint64_t u, w, qubit;
};

}  // namespace

// The state only grows, never shrinks. New checks start as their own root and their own
// one-element list (iota from the old size), while existing entries keep their resting values.
void ClusterScratch::fit(std::uint64_t n_checks, std::uint64_t n_links) {
  if (support.size() < n_links) support.resize(n_links, 0);
  const std::uint64_t had = parent.size();
  if (had >= n_checks) return;
  for (auto* v : {&parent, &head, &tail}) {
    v->resize(n_checks);
    std::iota(v->begin() + static_cast<std::ptrdiff_t>(had), v->end(), had);
  }
  for (auto* v : {&next, &adj_head}) v->resize(n_checks, kNone);
  for (auto* v : {&rank, &edge_node, &edge_qubit}) v->resize(n_checks, 0);
  for (auto* v : {&odd, &touches, &mark, &done}) v->resize(n_checks, 0);
}

void ClusterScratch::rest() {
  // Only recorded checks and links are reset, so the cost follows the clusters' size rather than
  // the graph's. Every check a call changes must therefore be pushed onto touched.
  for (const std::uint64_t v : touched) {
    parent[v] = head[v] = tail[v] = v;
    next[v] = adj_head[v] = kNone;
    rank[v] = 0;
    odd[v] = touches[v] = mark[v] = done[v] = 0;
  }
  for (const std::uint64_t l : grown_links) support[l] = 0;
  touched.clear();
  grown_links.clear();
}

std::optional<std::vector<std::uint64_t>> grown_cluster_qubits(const DecoderGraph& graph,
                                                               std::span<const std::uint64_t> defects,
                                                               StopPoll& poll, ClusterScratch& scratch) {
  const std::uint64_t n = graph.n_checks(), boundary = graph.boundary();
  std::vector<std::uint64_t> out;
  // Defects are ascending, so if the first one is off the graph, all of them are.
  if (defects.empty() || defects.front() >= n) return out;

  scratch.fit(n, graph.n_links());
  struct Rest {
    ClusterScratch& s;
    ~Rest() { s.rest(); }
  } rest{scratch};
  // A check leaves its resting state only as a defect or as one of the two roots of a
  // union: those are recorded.
  auto& [parent, rank, head, tail, next, edge_node, edge_qubit, adj_head, odd, touches, mark, done, support, touched,
         grown_links] = scratch;

  std::vector<std::uint64_t> active;
  for (const std::uint64_t d : defects) {
    if (d >= n) break;
    odd[d] = 1;
    active.push_back(d);
    touched.push_back(d);
  }
  std::vector<Grown> grown, tree;
  std::vector<std::uint64_t> candidates;
  while (!active.empty()) {
    grown.clear();
    bool grew = false;
    for (const std::uint64_t r : active) {
      std::uint64_t before = kNone, work = 0;
      for (std::uint64_t u = head[r]; u != kNone;) {
        const std::uint64_t after = next[u];
        bool open = false;
        for (const DecoderGraph::Edge& e : graph.edges(u)) {
          // A support of 2 means both halves are grown, so the link is already complete.
          if (support[e.link] == 2) continue;
          if (e.to != boundary && find_root(parent, e.to) == r) continue;
          open = true;
          if (support[e.link] == 0) grown_links.push_back(e.link);
          // The second half completes the link. The merge is queued and applied after the round,
          // so every active cluster grows against the same roots.
          if (++support[e.link] == 2) grown.push_back({u, e.to, e.qubit});
        }
        work += graph.edges(u).size() + 1;
        if (open) {
          grew = true;
          before = u;
        } else {  // nothing left to grow here
          (before == kNone ? head[r] : next[before]) = after;
          if (tail[r] == u) tail[r] = before;
        }
        u = after;
      }
      if (poll.stop(work)) return std::nullopt;
    }
    if (!grew) break;

    candidates = active;
    for (const Grown& g : grown) {
      std::uint64_t a = find_root(parent, g.u);
      candidates.push_back(a);
      if (g.w == boundary) {
        if (!touches[a]) {
          touches[a] = 1;
          edge_node[a] = g.u;
          edge_qubit[a] = g.qubit;
        }
        continue;
      }
      std::uint64_t b = find_root(parent, g.w);
      if (a == b) continue;
      tree.push_back(g);
      touched.push_back(a);
      touched.push_back(b);
      if (rank[a] < rank[b]) std::swap(a, b);
      // Union by rank: the root of the deeper tree survives, and rank rises only on a tie.
      if (rank[a] == rank[b]) ++rank[a];
      parent[b] = a;  // a stays the root
      odd[a] ^= odd[b];
      // The first boundary link found is the one kept, and peeling roots the cluster's tree at it.
      if (!touches[a] && touches[b]) {
        touches[a] = 1;
        edge_node[a] = edge_node[b];
        edge_qubit[a] = edge_qubit[b];
      }
      if (head[b] != kNone) {
        (head[a] == kNone ? head[a] : next[tail[a]]) = head[b];
        tail[a] = tail[b];
      }
    }
    active.clear();
    for (const std::uint64_t x : candidates) {
      const std::uint64_t r = find_root(parent, x);
      // candidates holds the previous active roots plus every root touched by a merge. Only the
      // odd ones away from the boundary grow next round, deduplicated below.
      if (odd[r] && !touches[r]) active.push_back(r);
    }
    std::sort(active.begin(), active.end());
    active.erase(std::unique(active.begin(), active.end()), active.end());
  }

  // Peeling. The joining links as adjacency lists; marks start as the defects.
  std::vector<std::uint64_t> adj_next(2 * tree.size()), adj_to(2 * tree.size()), adj_qubit(2 * tree.size());
  const auto link = [&](std::uint64_t k, std::uint64_t from, std::uint64_t to, std::uint64_t qubit) {
    adj_to[k] = to;
    adj_qubit[k] = qubit;
    adj_next[k] = adj_head[from];
    adj_head[from] = k;
  };
  for (std::size_t i = 0; i < tree.size(); ++i) {
    link(2 * i, tree[i].u, tree[i].w, tree[i].qubit);
    link(2 * i + 1, tree[i].w, tree[i].u, tree[i].qubit);
  }
  for (const std::uint64_t d : defects) {
    if (d < n) mark[d] = 1;
  }
  struct Visit {
    std::uint64_t node, from, qubit;
  };
  std::vector<Visit> order;
  std::vector<std::uint64_t> qubits;
  for (const std::uint64_t d : defects) {
    if (d >= n) break;
    const std::uint64_t r = find_root(parent, d);
    if (done[r]) continue;
    done[r] = 1;
    // Rooted at the boundary link when there is one, so an odd count ends there.
    const std::uint64_t start = touches[r] ? edge_node[r] : d;
    // Breadth-first order puts parents before children, so walking the order backwards visits
    // leaves first.
    order.assign(1, {start, kNone, kNone});
    for (std::size_t k = 0; k < order.size(); ++k) {
      const Visit v = order[k];
      for (std::uint64_t a = adj_head[v.node]; a != kNone; a = adj_next[a]) {
        // Joining links only ever connect distinct roots, so the tree has no cycles, and skipping
        // the link back to `from` is enough to avoid revisits.
        if (adj_to[a] != v.from) order.push_back({adj_to[a], v.node, adj_qubit[a]});
      }
    }
    if (poll.stop(order.size())) return std::nullopt;
    qubits.clear();
    // Example: on the path start–x–y with defects at x and y, y is marked. It takes link x–y,
    // clears its mark and flips x to 0, so x then takes nothing.
    for (std::size_t k = order.size(); k-- > 1;) {
      const Visit& v = order[k];
      if (!mark[v.node]) continue;
      qubits.push_back(v.qubit);
      mark[v.node] = 0;
      mark[v.from] ^= 1;
    }
    // A mark left at start means the cluster is odd. With a boundary link it leaves through that
    // link; otherwise that defect stays uncorrected.
    if (mark[start] && touches[r]) qubits.push_back(edge_qubit[r]);
    std::sort(qubits.begin(), qubits.end());
    out.insert(out.end(), qubits.begin(), qubits.end());
  }
  return out;
}

}  // namespace kq::qec
