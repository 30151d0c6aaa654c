#include "kq/qec/defect_matching.h"

#include <functional>
#include <utility>
#include <queue>
#include <tuple>

namespace kq::qec {

std::vector<std::uint64_t> collect_defects(std::span<const std::uint8_t> syndrome) {
  std::vector<std::uint64_t> defects;
  for (std::size_t i = 0; i < syndrome.size(); ++i) {
    if (syndrome[i] != 0) defects.push_back(i);
  }
  return defects;
}

std::vector<Match> greedy_matches(std::span<const std::uint64_t> defects) {
  const std::size_t n = defects.size();
  std::vector<Match> matches;
  matches.reserve(n / 2 + 1);
  // The remaining defects as a linked list over positions; a heap of neighbour gaps keyed
  // (gap, left position), stale entries skipped when popped. Positions keep the list's
  // order, so the smallest key is the leftmost smallest gap.
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> prev(n), next(n);
  std::vector<bool> alive(n, true);
  using Gap = std::tuple<std::uint64_t, std::size_t, std::size_t>;
  std::vector<Gap> gaps;
  gaps.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    prev[i] = i == 0 ? kNone : i - 1;
    next[i] = i + 1 == n ? kNone : i + 1;
    if (i + 1 < n) gaps.emplace_back(defects[i + 1] - defects[i], i, i + 1);
  }
  std::priority_queue<Gap, std::vector<Gap>, std::greater<>> heap(std::greater<>{}, std::move(gaps));
  std::size_t remaining = n;
  while (remaining >= 2) {
    const auto [gap, l, r] = heap.top();
    heap.pop();
    if (!alive[l] || !alive[r] || next[l] != r) continue;
    matches.push_back({defects[l], defects[r]});
    alive[l] = alive[r] = false;
    remaining -= 2;
    const std::size_t p = prev[l], q = next[r];
    if (p != kNone) next[p] = q;
    if (q != kNone) prev[q] = p;
    if (p != kNone && q != kNone) heap.emplace(defects[q] - defects[p], p, q);
  }
  if (remaining == 1) {
    for (std::size_t i = 0; i < n; ++i) {
      if (alive[i]) matches.push_back({defects[i], kBoundaryMatch});
    }
  }
  return matches;
}

std::uint64_t find_root(std::vector<std::uint64_t>& parent, std::uint64_t x) {
  std::uint64_t root = x;
  while (parent[root] != root) root = parent[root];
  while (parent[x] != root) x = std::exchange(parent[x], root);
  return root;
}

std::vector<Cluster> union_find_clusters(std::span<const std::uint64_t> defects) {
  const std::size_t n = defects.size();
  std::vector<std::uint64_t> parent(n), rank(n, 0);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  // In an ascending list only list neighbours can differ by one.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (defects[k + 1] - defects[k] != 1) continue;
    const std::uint64_t r1 = find_root(parent, k), r2 = find_root(parent, k + 1);
    if (r1 == r2) continue;
    if (rank[r1] < rank[r2]) {
      parent[r1] = r2;
    } else if (rank[r1] > rank[r2]) {
      parent[r2] = r1;
    } else {
      parent[r2] = r1;
      ++rank[r1];
    }
  }
  std::vector<Cluster> clusters;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || find_root(parent, k) != find_root(parent, k - 1)) {
      clusters.push_back({k, k + 1});
    } else {
      clusters.back().end = k + 1;
    }
  }
  return clusters;
}

}  // namespace kq::qec
