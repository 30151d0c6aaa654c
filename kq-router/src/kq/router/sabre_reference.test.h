/*
 * Routes a gate list the way sabre_pass is defined: it repeatedly runs every front gate that is
 * ready, then, if gates remain, applies the lowest-scoring SWAP on a link next to an image of a
 * front pair. Each step is recorded as a name with physical qubits, so the test can compare it
 * operation by operation with the fast pass. Failure leaves ok false with the first front gate's
 * logical qubits.
 */
#pragma once
// Test-only: the routing pass transcribed line by line from its definition, with none of
// the fast paths (linear front membership, sorted candidate list, every score summed in
// full). One- and two-qubit gates without classical parts only; no release valve.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kq/router/coupling_map.h"
#include "kq/router/layout.h"
#include "kq/router/router_gate_list.h"

namespace kq::router::test {

// ok, final_layout and swaps are set only on success. stuck_qubits is set only on failure.
struct ReferenceOutcome {
  bool ok = false;
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> ops;  // in emission order
  Layout final_layout;
  std::uint64_t swaps = 0;
  std::vector<std::uint64_t> stuck_qubits;
};

// layout is taken by value because each chosen SWAP updates it in place, and it becomes the final
// layout.
inline ReferenceOutcome reference_pass(const CouplingMap& map, const RouterGateList& gates, Layout layout,
                                       std::uint64_t circuit_qubits, std::uint64_t budget) {
  ReferenceOutcome out;
  const std::uint64_t n_gates = gates.size();
  std::vector<std::uint64_t> remaining(n_gates);
  std::vector<bool> executed(n_gates, false);
  std::vector<std::uint64_t> front;
  for (std::uint64_t g = 0; g < n_gates; ++g) {
    // remaining counts unexecuted predecessors. Gates with none form the starting front.
    remaining[g] = gates[g].predecessors.size();
    if (remaining[g] == 0) front.push_back(g);
  }
  // Decay is kept per physical qubit and starts at 1.0 for all of them.
  std::vector<double> decay(map.n_qubits(), 1.0);
  // run counts SWAPs since the last decay reset or the last executed linked two-qubit gate.
  std::uint64_t run = 0, swaps = 0;
  // For example, 16 circuit qubits and 120 gates give 4 * 16 * 120 + 1000 = 8680. A smaller budget
  // wins.
  const std::uint64_t limit = std::min(budget, 4 * std::max<std::uint64_t>(circuit_qubits, 1) * n_gates + 1000);
  const auto img = [&](std::uint64_t l) { return layout.logical_to_physical[l]; };
  // Only arity-2 gates with two listed qubits enter the scores. An arity-2 gate with one qubit
  // never runs and leaves no pair.
  const auto two = [&](std::uint64_t g) { return gates[g].arity == 2 && gates[g].qubits().size() >= 2; };
  while (!front.empty()) {
    // Sweeps repeat until one executes nothing, since running a gate can free successors that are
    // ready at once.
    for (bool ran = true; ran;) {
      ran = false;
      for (std::size_t k = 0; k < front.size();) {
        const RouterGate& g = gates[front[k]];
        const auto& qs = g.qubits();
        // Gates with no qubits, or with arity other than 2, run without any link test.
        bool exec = qs.empty() || g.arity < 2 || g.arity > 2;
        if (!exec && qs.size() >= 2 && map.is_connected(img(qs[0]), img(qs[1]))) exec = true, run = 0;
        if (!exec) {
          ++k;
          continue;
        }
        std::vector<std::uint64_t> images;
        for (const std::uint64_t q : qs) images.push_back(img(q));
        out.ops.emplace_back(g.node->op.name(), images);
        executed[front[k]] = true;
        const std::uint64_t done = front[k];
        // Swap-remove: the last entry fills slot k and k stays put, so the moved gate is tried
        // next. This is why X runs before T in the worked case.
        front[k] = front.back();
        front.pop_back();
        for (const std::uint64_t s : gates[done].successors) {
          if (executed[s]) continue;
          const std::uint64_t before = remaining[s];
          if (before > 0) --remaining[s];
          // The find keeps a successor from entering the front twice when it lists the same
          // predecessor more than once.
          if (before <= 1 && std::find(front.begin(), front.end(), s) == front.end()) front.push_back(s);
        }
        ran = true;
      }
    }
    if (front.empty()) break;
    // Checked before choosing a SWAP, so budget 0 fails at the first gate that needs one.
    if (swaps >= limit) {
      out.stuck_qubits = gates[front[0]].qubits();
      return out;
    }
    // Breadth-first walk from the front's successors. Depth-1 gates expand to depth 2 and no
    // further, collecting at most 20 two-qubit gates as the extended set.
    std::set<std::uint64_t> visited(front.begin(), front.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> queue;
    std::vector<std::uint64_t> extended;
    for (const std::uint64_t g : front) {
      for (const std::uint64_t s : gates[g].successors) {
        if (!executed[s] && visited.insert(s).second) queue.emplace_back(s, 1);
      }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const auto [s, d] = queue[head];
      if (two(s)) extended.push_back(s);
      if (d < 2) {
        for (const std::uint64_t t : gates[s].successors) {
          if (!executed[t] && visited.insert(t).second) queue.emplace_back(t, d + 1);
        }
      }
      if (extended.size() == 20) break;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> fp, ep;
    for (const std::uint64_t g : front) {
      if (two(g)) fp.emplace_back(img(gates[g].qubits()[0]), img(gates[g].qubits()[1]));
    }
    for (const std::uint64_t g : extended) ep.emplace_back(img(gates[g].qubits()[0]), img(gates[g].qubits()[1]));
    // Candidates are the links touching an image of a front pair, stored as (min, max) without
    // duplicates. Sorting plus the strict < below makes the smallest pair win ties.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cands;
    for (const auto& [p, q] : fp) {
      for (const std::uint64_t e : {p, q}) {
        for (const std::uint64_t r : map.neighbours(e)) {
          const std::pair<std::uint64_t, std::uint64_t> c{std::min(e, r), std::max(e, r)};
          if (std::find(cands.begin(), cands.end(), c) == cands.end()) cands.push_back(c);
        }
      }
    }
    std::sort(cands.begin(), cands.end());
    // Stuck when no front gate has a pair, or when those images have no neighbours.
    if (fp.empty() || cands.empty()) {
      out.stuck_qubits = gates[front[0]].qubits();
      return out;
    }
    double best_score = std::numeric_limits<double>::infinity();
    auto best = cands.front();
    for (const auto& [a, b] : cands) {
      // Maps a physical qubit to where its content sits after the trial SWAP of a and b.
      const auto im = [&](std::uint64_t x) { return x == a ? b : x == b ? a : x; };
      double f = 0.0, e = 0.0;
      for (const auto& [p, q] : fp) {
        // Front distance is weighted by the larger decay of the two qubits. On linear(3), CNOT(0,
        // 2) with SWAP (0, 1) gives 1.0 * distance(1, 2) = 1.0.
        f += std::max(decay[im(p)], decay[im(q)]) * static_cast<double>(map.distance(im(p), im(q)));
      }
      for (const auto& [p, q] : ep) e += static_cast<double>(map.distance(im(p), im(q)));
      // The extended set counts at half weight, with no decay.
      const double score = f + 0.5 * e;
      if (score < best_score) best_score = score, best = {a, b};
    }
    const auto [a, b] = best;
    out.ops.push_back({"SWAP", {a, b}});
    layout.swap_physical(a, b);
    // Each SWAP raises its two qubits' decay by 0.001. The fifth SWAP in a run resets all decay to
    // 1.0 and restarts the count.
    decay[a] += 0.001;
    decay[b] += 0.001;
    if (++run == 5) std::fill(decay.begin(), decay.end(), 1.0), run = 0;
    ++swaps;
  }
  out.ok = true;
  out.final_layout = std::move(layout);
  out.swaps = swaps;
  return out;
}

}  // namespace kq::router::test
