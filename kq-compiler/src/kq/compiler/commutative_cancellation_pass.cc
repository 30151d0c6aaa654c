#include "kq/compiler/commutative_cancellation_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <queue>
#include <unordered_map>
#include <utility>

#include "kq/compiler/inverse_pairs.h"
#include "kq/compiler/sweep_order.h"
#include "kq/compiler/wire_walk.h"
#include "kq/ir/circuit/commutation.h"

namespace kq::compiler {

namespace {

bool is_numeric_rotation(const DagNode& n) {
  const OpKind k = n.op.kind();
  return (k == OpKind::Rx || k == OpKind::Rz) && n.op.params()[0].is_const().has_value();
}

// How a scan ended: with the partner, or at the gate that stopped it (none at the end).
struct ScanEnd {
  std::optional<std::uint32_t> partner;
  std::optional<std::uint32_t> stop;
};

// Whether `n` can cancel with anything at all; other gates' scans could mark nothing.
bool may_cancel(const DagNode& n) {
  return !n.condition && (inverse_kind(n.op.kind()).has_value() || is_numeric_rotation(n));
}

// One-qubit gates are grouped by what they commute with; each class has a representative
// that operations_commute treats exactly like every member (Id, the one exception, never
// cancels and so never scans).
constexpr int kClasses = 4;
constexpr OpKind kClassRepresentative[kClasses] = {OpKind::Z, OpKind::X, OpKind::Y, OpKind::H};

int commutation_class(OpKind k) {
  switch (k) {
    case OpKind::Z: case OpKind::S: case OpKind::Sdg: case OpKind::T: case OpKind::Tdg: case OpKind::Rz:
      return 0;
    case OpKind::X: case OpKind::SX: case OpKind::SXdg: case OpKind::Rx:
      return 1;
    case OpKind::Y: case OpKind::Ry:
      return 2;
    case OpKind::H: case OpKind::Id: case OpKind::R1: case OpKind::U: case OpKind::P: case OpKind::CNOT:
    case OpKind::CZ: case OpKind::CY: case OpKind::SWAP: case OpKind::ISWAP: case OpKind::ECR: case OpKind::Rzz:
    case OpKind::Rxx: case OpKind::Ryy: case OpKind::CRx: case OpKind::CRz: case OpKind::CP: case OpKind::Cu:
    case OpKind::CCX: case OpKind::CSWAP: case OpKind::Measure: case OpKind::MeasureAll: case OpKind::Barrier:
    case OpKind::Reset: case OpKind::Input: case OpKind::Output: case OpKind::Custom: case OpKind::Unitary:
      return 3;
  }
  return 3;
}

// Places of the plain one-qubit gates of one kind on one wire, in wire order, with the
// marked ones skipped in amortised constant time (path-compressed links to the next
// unmarked entry).
struct PartnerList {
  std::vector<std::uint32_t> places;
  std::vector<std::uint32_t> next;  // entry i, or a link towards the next unmarked one

  std::uint32_t first_unmarked(std::uint32_t i) {
    std::uint32_t root = i;
    while (root < next.size() && next[root] != root) root = next[root];
    while (i < next.size() && next[i] != i) {
      const std::uint32_t up = next[i];
      next[i] = root;
      i = up;
    }
    return root;
  }
};

// The nodes of every wire in order, with, per class, where the next gate that ends a
// one-qubit scan stands, and per kind where the plain one-qubit gates that could be
// partners stand. Built once per pass (gates are only removed, and stay marked), so a
// one-qubit scan jumps to its stop and to its first possible partner instead of stepping
// over every commuting gate.
struct WireIndex {
  std::vector<std::vector<std::uint32_t>> nodes;                            // per qubit, wire order
  std::vector<std::array<std::vector<std::uint32_t>, kClasses>> next_stop;  // per qubit
  std::unordered_map<std::uint64_t, PartnerList> partners;                  // by (qubit, kind)
  std::vector<std::uint32_t> place;  // of a one-qubit node on its wire
  std::vector<std::uint32_t> entry;  // of a one-qubit node in its partner list

  explicit WireIndex(const QuantumDAG& dag) : nodes(dag.n_qubits()), next_stop(dag.n_qubits()) {
    place.assign(dag.graph().node_bound(), 0);
    entry.assign(dag.graph().node_bound(), 0);
    for (std::uint64_t q = 0; q < dag.n_qubits(); ++q) {
      std::vector<std::uint32_t>& wire = nodes[q];
      for (std::optional<std::uint32_t> n = qubit_target(dag, dag.input_nodes()[q], q); n && !dag.is_boundary(*n);
           n = qubit_target(dag, *n, q)) {
        const DagNode& node = *dag.node(*n);
        if (node.qubits.size() == 1) {
          place[*n] = static_cast<std::uint32_t>(wire.size());
          if (!node.condition) {
            PartnerList& list = partners[key(q, node.op.kind())];
            entry[*n] = static_cast<std::uint32_t>(list.places.size());
            list.next.push_back(entry[*n]);
            list.places.push_back(place[*n]);
          }
        }
        wire.push_back(*n);
      }
      const auto length = static_cast<std::uint32_t>(wire.size());
      const std::uint64_t qs[1] = {q};
      for (int c = 0; c < kClasses; ++c) {
        const OpType rep(kClassRepresentative[c]);
        std::vector<std::uint32_t>& next = next_stop[q][c];
        next.assign(length, length);
        std::uint32_t stop_at = length;
        for (std::uint32_t i = length; i-- > 0;) {
          next[i] = stop_at;
          const DagNode& node = *dag.node(wire[i]);
          if (node.condition || !operations_commute(rep, qs, node.op, node.qubits)) stop_at = i;
        }
      }
    }
  }

  static std::uint64_t key(std::uint64_t q, OpKind k) { return q * kOpKindCount + static_cast<std::uint64_t>(k); }

  /// Place of the first gate after place `i` on wire q that stops a scan of class `c`,
  /// jumping over marked ones (links are shortened as they are followed); the wire's
  /// length when there is none.
  std::uint32_t stop_after(std::uint64_t q, int c, std::uint32_t i, const std::vector<bool>& marked) {
    std::vector<std::uint32_t>& next = next_stop[q][c];
    const std::vector<std::uint32_t>& wire = nodes[q];
    std::uint32_t s = next[i];
    while (s < wire.size() && marked[wire[s]]) s = next[s];
    for (std::uint32_t j = i; next[j] != s;) {
      const std::uint32_t up = next[j];
      next[j] = s;
      j = up;
    }
    return s;
  }

  /// Takes a marked node out of its partner list.
  void mark(const DagNode& node, std::uint32_t n) {
    if (node.qubits.size() != 1 || node.condition) return;
    PartnerList& list = partners.at(key(node.qubits[0], node.op.kind()));
    list.next[entry[n]] = entry[n] + 1;
  }
};

// The later gate that cancels one-qubit `a`: the first unmarked gate after it on its wire
// that cancels it, if that comes before the scan's stop, the first unmarked gate that does
// not commute with it. Marked gates (removed in earlier sweeps) are jumped over.
ScanEnd scan_one_qubit(const QuantumDAG& dag, std::uint32_t a, WireIndex& index, const std::vector<bool>& marked) {
  const DagNode& na = *dag.node(a);
  const std::uint64_t q = na.qubits[0];
  const std::vector<std::uint32_t>& wire = index.nodes[q];
  const std::uint32_t from = index.place[a];
  const std::uint32_t stop_at = index.stop_after(q, commutation_class(na.op.kind()), from, marked);
  const std::optional<std::uint32_t> stop =
      stop_at < wire.size() ? std::optional<std::uint32_t>(wire[stop_at]) : std::nullopt;
  const OpKind partner_kind = inverse_kind(na.op.kind()).value_or(na.op.kind());
  const auto it = index.partners.find(WireIndex::key(q, partner_kind));
  if (it == index.partners.end()) return {std::nullopt, stop};
  PartnerList& list = it->second;
  const auto first = std::upper_bound(list.places.begin(), list.places.end(), from) - list.places.begin();
  for (std::uint32_t i = list.first_unmarked(static_cast<std::uint32_t>(first));
       i < list.places.size() && list.places[i] < stop_at; i = list.first_unmarked(i + 1)) {
    const std::uint32_t b = wire[list.places[i]];
    if (commutative_cancels(na, *dag.node(b))) return {b, std::nullopt};
  }
  return {std::nullopt, stop};
}

// The later gate that cancels multi-qubit `a`, found by walking a's wires in topological
// order (`pos` gives each node's place), or the gate that stopped the scan.
template <typename Place>
ScanEnd scan_wires(const QuantumDAG& dag, std::uint32_t a, const std::vector<bool>& marked, Place pos) {
  const DagNode& na = *dag.node(a);
  std::vector<std::optional<std::uint32_t>> cursor;
  cursor.reserve(na.qubits.size());
  for (const std::uint64_t q : na.qubits) cursor.push_back(qubit_target(dag, a, q));
  while (true) {
    std::optional<std::uint32_t> b;
    for (auto& c : cursor) {
      if (c && dag.is_boundary(*c)) c.reset();
      if (c && (!b || pos(*c) < pos(*b))) b = c;
    }
    if (!b) return {};
    for (std::size_t i = 0; i < cursor.size(); ++i) {
      if (cursor[i] == b) cursor[i] = qubit_target(dag, *b, na.qubits[i]);
    }
    if (marked[*b]) continue;
    const DagNode& nb = *dag.node(*b);
    if (nb.condition) return {std::nullopt, b};
    if (nb.qubits == na.qubits && commutative_cancels(na, nb)) return {b, std::nullopt};
    if (!operations_commute(na.op, na.qubits, nb.op, nb.qubits)) return {std::nullopt, b};
  }
}

// Bridges each qubit of `n` from its previous to its next node, then removes it.
void remove_bridged(QuantumDAG& dag, std::uint32_t n) {
  const std::vector<std::uint64_t> qubits = dag.node(n)->qubits;
  for (const std::uint64_t q : qubits) {
    const std::optional<std::uint32_t> p = qubit_source(dag, n, q);
    const std::optional<std::uint32_t> s = qubit_target(dag, n, q);
    if (p && s) dag.add_wire(*p, *s, Wire::qubit(q));
  }
  dag.remove_node(n);
}

}  // namespace

bool commutative_cancels(const DagNode& a, const DagNode& b) {
  if (a.condition || b.condition) return false;
  const OpKind ka = a.op.kind(), kb = b.op.kind();
  if (inverse_kind(ka) == kb) return true;
  if (ka != kb || !is_numeric_rotation(a) || !is_numeric_rotation(b)) return false;
  const double sum = *a.op.params()[0].is_const() + *b.op.params()[0].is_const();
  return std::abs(std::fmod(sum, 2.0 * std::numbers::pi)) < 1e-10;
}

PassResult CommutativeCancellationPass::run(QuantumDAG& dag) const {
  // A gate's scan can only end differently in a later sweep once the gate that stopped it
  // is marked, so each sweep scans just those gates: the ones whose stop was marked in an
  // earlier part of the sweep before, and, within a sweep, the later ones whose stop is
  // marked as the sweep goes. The others would find what they found before.
  const bool ascending = indices_follow_wires(dag);
  const std::uint32_t bound = dag.graph().node_bound();
  WireIndex index(dag);
  std::vector<bool> marked(bound, false);
  std::vector<std::vector<std::uint32_t>> waiters(bound);  // by stop: gates whose scan it ended
  std::vector<std::uint32_t> seen(bound, 0);                // sweep in which a gate was queued
  std::vector<std::uint32_t> next = dag.topological_order();
  std::vector<std::uint32_t> pos;
  InterruptPoll poll(kPassPollStride);
  for (std::uint32_t sweep = 1; !next.empty(); ++sweep) {
    if (!ascending) {
      pos.assign(bound, 0);
      const std::vector<std::uint32_t> order = dag.topological_order();
      for (std::uint32_t i = 0; i < order.size(); ++i) pos[order[i]] = i;
    }
    const auto place = [&](std::uint32_t n) { return ascending ? n : pos[n]; };
    using Entry = std::pair<std::uint32_t, std::uint32_t>;  // (place, node)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const auto enqueue = [&](std::uint32_t n) {
      if (seen[n] != sweep && !marked[n]) {
        seen[n] = sweep;
        queue.emplace(place(n), n);
      }
    };
    for (const std::uint32_t n : next) enqueue(n);
    next.clear();
    std::vector<std::uint32_t> removal;
    while (!queue.empty()) {
      if (poll.stop()) return pass_interrupted();
      const auto [at, a] = queue.top();
      queue.pop();
      const DagNode& na = *dag.node(a);
      if (marked[a] || !may_cancel(na)) continue;
      const ScanEnd end = na.qubits.size() == 1 ? scan_one_qubit(dag, a, index, marked)
                                                : scan_wires(dag, a, marked, place);
      if (!end.partner) {
        if (end.stop) waiters[*end.stop].push_back(a);
        continue;
      }
      const std::uint32_t b = *end.partner;
      marked[a] = marked[b] = true;
      index.mark(na, a);
      index.mark(*dag.node(b), b);
      removal.push_back(a);
      removal.push_back(b);
      for (const std::uint32_t stop : {a, b}) {
        for (const std::uint32_t w : waiters[stop]) {
          if (marked[w]) continue;
          if (place(w) > at) {
            enqueue(w);
          } else {
            next.push_back(w);
          }
        }
        waiters[stop].clear();
      }
    }
    for (const std::uint32_t n : removal) remove_bridged(dag, n);
  }
  return {};
}

}  // namespace kq::compiler
