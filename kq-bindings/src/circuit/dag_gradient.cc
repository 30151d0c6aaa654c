/*
 * Turns the core adjoint-gradient result, which holds parallel lists of names and gradients, into
 * the name-to-gradient map returned to Python. Core failures become Python errors through
 * core_error.
 */
#include "circuit/dag_gradient.h"

#include <algorithm>
#include <utility>

#include "kq/ir/adjoint/adjoint_gradient.h"
#include "kq/ir/circuit/quantum_dag.h"

namespace kq::bind {

Result<std::unordered_map<std::string, double>> dag_adjoint_grad(const kq::QuantumDAG& dag,
                                                                 std::vector<kq::PauliTerm> observable,
                                                                 std::unordered_map<std::string, double> param_values) {
  auto r = kq::adjoint::adjoint_gradient(dag, observable, param_values);
  if (!r) return core_error(std::move(r.error()));
  std::unordered_map<std::string, double> out;
  // Only indices present in both lists are paired, and a repeated name keeps the gradient of its
  // last occurrence.
  const std::size_t count = std::min(r->names.size(), r->gradients.size());
  for (std::size_t i = 0; i < count; ++i) out.insert_or_assign(std::move(r->names[i]), r->gradients[i]);
  return out;
}

}  // namespace kq::bind
