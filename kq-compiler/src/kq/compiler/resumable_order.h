#pragma once
// Kahn's algorithm (smallest ready index first, as QuantumDAG::topological_order) run one
// node at a time, that can step back to an earlier node and follow local graph edits.
// A pass that restarts its walk from a fresh order after every edit can instead step back
// to the last node before the edit: the order up to that node is the same in the edited
// graph, so the walk continues as the fresh one would.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "kq/ir/circuit/quantum_dag.h"

namespace kq::compiler {

class ResumableOrder {
 public:
  /// Starts the order of `dag` (every live node, wire ends included).
  explicit ResumableOrder(const QuantumDAG& dag);

  /// The next node of the order, or none at its end.
  std::optional<std::uint32_t> next();
  /// Steps back until `n` and everything after it are untaken. Precondition: `n` was taken.
  void rewind_before(std::uint32_t n);
  /// The first node taken after `n` whose index exceeds `bound`, or none. A node that
  /// becomes ready right after `n` with index `bound` would be taken just before it.
  /// Precondition: `n` was taken.
  std::optional<std::uint32_t> first_taken_above(std::uint32_t n, std::uint32_t bound) const;
  /// Whether `n` has been taken, and where.
  bool taken(std::uint32_t n) const { return n < place_.size() && place_[n] != kNoPlace; }
  std::uint32_t place(std::uint32_t n) const { return place_[n]; }

  // The edits, told before they are made on the graph. Precondition: the nodes of a new
  // wire are live; a removed node has not been taken.
  void node_added(std::uint32_t n);
  void wire_added(std::uint32_t source, std::uint32_t target);
  void node_removing(std::uint32_t n);
  /// After a batch of edits: `n` joins the ready nodes if nothing untaken precedes it.
  void settle(std::uint32_t n);

 private:
  static constexpr std::uint32_t kNoPlace = 0xFFFFFFFFu;
  void grow(std::uint32_t n);
  void untake_last();
  // Largest taken index over each range of places (a max segment tree, leaves at `width_`).
  void set_leaf(std::uint32_t at, std::uint32_t value);
  std::uint32_t first_above(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
                            std::uint32_t bound) const;

  const QuantumDAG& dag_;
  std::vector<std::uint32_t> indegree_;  // wires from untaken nodes
  std::vector<std::uint32_t> place_;     // position in taken_, or kNoPlace
  std::vector<std::uint32_t> taken_;
  std::set<std::uint32_t> ready_;
  std::size_t width_ = 1;
  std::vector<std::uint32_t> largest_;
};

}  // namespace kq::compiler
