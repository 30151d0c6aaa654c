#pragma once
// The parameter registry of a circuit: which bare symbol names it uses (in order of first
// appearance, with the id of the first symbol of each name) and in which nodes.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kq {

class ParamRegistry {
 public:
  /// Records that node `node` uses symbol `name` (with `id`) once more. A new name is
  /// appended with this id; a known name keeps its first id and place.
  void add(const std::string& name, std::uint64_t id, std::uint32_t node);

  /// Drops every entry of `node` from the node list of `name`; the name keeps its place
  /// (positions pair names with values and gradients), even when its list empties.
  void forget(const std::string& name, std::uint32_t node);

  /// The same names and ids in the same order, with empty node lists.
  ParamRegistry names_only() const;

  /// Forgets every key of `values` at once (the rest keep their order).
  void erase_keys(const std::unordered_map<std::string, double>& values);

  /// (name, id) pairs in order of first appearance.
  const std::vector<std::pair<std::string, std::uint64_t>>& ids() const { return ids_; }

  /// Node list of a name (one entry per use), or nullptr when the name is not registered.
  const std::vector<std::uint32_t>* nodes(const std::string& name) const;

  /// Number of names.
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }

  /// The names, copied, in order.
  std::vector<std::string> names() const;

 private:
  std::vector<std::pair<std::string, std::uint64_t>> ids_;
  std::unordered_map<std::string, std::size_t> position_;  // name -> index into ids_
  std::unordered_map<std::string, std::vector<std::uint32_t>> nodes_;
};

}  // namespace kq
