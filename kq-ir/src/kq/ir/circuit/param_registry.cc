/*
 * Tracks symbol names in order of first appearance. ids_ holds the (name, id) pairs, position_
 * maps each name to its index in ids_, and nodes_ maps each name to its node list with one entry
 * per use. forget trims node lists but keeps names in place; only erase_keys removes names and
 * renumbers the rest.
 */
#include "kq/ir/circuit/param_registry.h"

namespace kq {

void ParamRegistry::add(const std::string& name, std::uint64_t id, std::uint32_t node) {
  // emplace succeeds only for an unseen name. The stored index is ids_.size() before the push,
  // which is exactly the new pair's index.
  if (position_.emplace(name, ids_.size()).second) ids_.emplace_back(name, id);
  nodes_[name].push_back(node);
}

void ParamRegistry::forget(const std::string& name, std::uint32_t node) {
  const auto it = nodes_.find(name);
  if (it == nodes_.end()) return;
  // Removes every occurrence of `node`, so a node that used the name twice disappears entirely.
  std::erase(it->second, node);
}

ParamRegistry ParamRegistry::names_only() const {
  ParamRegistry out;
  out.ids_ = ids_;
  out.position_ = position_;
  // operator[] creates an empty list for each name, so nodes(name) returns an empty list rather
  // than nullptr.
  for (const auto& [name, id] : ids_) out.nodes_[name];
  return out;
}

void ParamRegistry::erase_keys(const std::unordered_map<std::string, double>& values) {
  if (values.empty()) return;
  std::vector<std::pair<std::string, std::uint64_t>> kept;
  kept.reserve(ids_.size());
  for (auto& entry : ids_) {
    if (!values.contains(entry.first)) kept.push_back(std::move(entry));
  }
  for (const auto& [name, value] : values) nodes_.erase(name);
  ids_ = std::move(kept);
  position_.clear();
  // Positions are rebuilt because removing names shifts the indices of later ones.
  for (std::size_t i = 0; i < ids_.size(); ++i) position_.emplace(ids_[i].first, i);
}

const std::vector<std::uint32_t>* ParamRegistry::nodes(const std::string& name) const {
  const auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::vector<std::string> ParamRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(ids_.size());
  for (const auto& [name, id] : ids_) out.push_back(name);
  return out;
}

}  // namespace kq
