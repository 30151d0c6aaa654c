#include "kq/qec/defect_matching.h"

#include <algorithm>
#include <utility>

namespace kq::qec {

std::vector<std::uint64_t> collect_defects(std::span<const std::uint8_t> syndrome) {
  std::vector<std::uint64_t> defects;
  for (std::size_t i = 0; i < syndrome.size(); ++i) {
    if (syndrome[i] != 0) defects.push_back(i);
  }
  return defects;
}

namespace {

// A run of nodes in one of the layer arenas.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

}  // namespace

std::optional<std::vector<Match>> greedy_matches(const DecoderGraph& graph, std::span<const std::uint64_t> defects,
                                                 StopPoll& poll, MatchScratch& scratch) {
  const std::size_t n = defects.size();
  std::vector<Match> matches;
  matches.reserve(n / 2 + 1);
  std::vector<bool> alive(n, true);  // by position in `defects`
  std::size_t n_alive = n;

  // Round r finds every pair of unmatched defects at distance r: each search adds the next
  // layer of its breadth-first search, which on an undirected graph needs only its last two
  // layers. As distances only grow and ties go to the lowest (a, b), taking a round's pairs
  // in ascending order is the rescan's choice. A search whose layer comes out empty has seen
  // its whole component: no unmatched defect is left there, so it stops; once fewer than
  // two searches go on, every remaining pair is joined by no path.
  constexpr std::size_t kNone = SIZE_MAX;
  const std::uint64_t n_checks = graph.n_checks(), boundary = graph.boundary();
  std::vector<std::size_t> searching, still;
  for (std::size_t i = 0; i < n && defects[i] < n_checks; ++i) searching.push_back(i);
  auto& [position, stamp, generation] = scratch;
  if (position.size() < n_checks) {
    position.resize(n_checks, kNone);
    stamp.resize(n_checks, 0);
  }
  struct Rest {
    std::vector<std::size_t>& position;
    std::span<const std::uint64_t> defects;
    std::size_t n_checks;
    ~Rest() {
      for (const std::uint64_t d : defects) {
        if (d < n_checks) position[d] = SIZE_MAX;
      }
    }
  } rest{position, defects, n_checks};
  std::vector<std::uint64_t> prev_nodes, cur_nodes, next_nodes;
  std::vector<Span> prev(n), cur(n), next(n);
  if (searching.size() >= 2) {
    for (const std::size_t i : searching) {
      position[defects[i]] = i;
      cur[i] = {cur_nodes.size(), cur_nodes.size() + 1};
      cur_nodes.push_back(defects[i]);
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  while (searching.size() >= 2 && n_alive >= 2) {
    pairs.clear();
    next_nodes.clear();
    for (const std::size_t i : searching) {
      ++generation;
      for (std::size_t k = prev[i].begin; k < prev[i].end; ++k) stamp[prev_nodes[k]] = generation;
      for (std::size_t k = cur[i].begin; k < cur[i].end; ++k) stamp[cur_nodes[k]] = generation;
      const std::size_t begin = next_nodes.size();
      std::uint64_t work = 0;
      for (std::size_t k = cur[i].begin; k < cur[i].end; ++k) {
        for (const DecoderGraph::Edge& e : graph.edges(cur_nodes[k])) {
          if (e.to == boundary || stamp[e.to] == generation) continue;
          stamp[e.to] = generation;
          next_nodes.push_back(e.to);
          // The search from j meets i in this round too: the pair is kept from its lower end.
          const std::size_t j = position[e.to];
          if (j != kNone && j > i && alive[j]) pairs.emplace_back(i, j);
        }
        work += graph.edges(cur_nodes[k]).size() + 1;
      }
      if (poll.stop(work)) return std::nullopt;
      next[i] = {begin, next_nodes.size()};
    }
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [i, j] : pairs) {
      if (!alive[i] || !alive[j]) continue;
      matches.push_back({defects[i], defects[j]});
      alive[i] = alive[j] = false;
      n_alive -= 2;
    }
    still.clear();
    for (const std::size_t i : searching) {
      if (alive[i] && next[i].end > next[i].begin) still.push_back(i);
    }
    searching.swap(still);
    for (const std::size_t i : searching) {
      prev[i] = cur[i];
      cur[i] = next[i];
    }
    prev_nodes.swap(cur_nodes);
    cur_nodes.swap(next_nodes);
  }
  // The rest are pairwise unjoined: the rescan meets them as list neighbours.
  std::size_t waiting = kNone;
  for (std::size_t i = 0; i < n; ++i) {
    if (!alive[i]) continue;
    if (waiting == kNone) {
      waiting = i;
    } else {
      matches.push_back({defects[waiting], defects[i]});
      waiting = kNone;
    }
  }
  if (waiting != kNone) matches.push_back({defects[waiting], kBoundaryMatch});
  return matches;
}

std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x) {
  std::uint64_t root = x;
  while (parent[root] != root) root = parent[root];
  while (parent[x] != root) x = std::exchange(parent[x], root);
  return root;
}

}  // namespace kq::qec
