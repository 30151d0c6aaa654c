// Properties of routed circuits on random circuits and maps: every two-qubit gate acts on
// linked qubits, and the routed unitary equals the input's up to the two layouts,
// U_out = P_final (U_in (x) I) P_initial^T, checked with a dense reference.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/rng.h"
#include "kq/router/router.h"

namespace kq::router {
namespace {

using Dense = Eigen::MatrixXcd;

QuantumDAG random_circuit(ChaCha12Rng& rng, std::uint64_t n, int n_gates) {
  static const OpKind one[] = {OpKind::H, OpKind::T, OpKind::Sdg, OpKind::SX, OpKind::Y};
  static const OpKind two[] = {OpKind::CNOT, OpKind::CZ,  OpKind::CY,  OpKind::SWAP, OpKind::ISWAP,
                               OpKind::ECR,  OpKind::Rzz, OpKind::Rxx, OpKind::CRx,  OpKind::CP};
  const auto angle = [&] { return ParamExpr(6.0 * rng.next_f64() - 3.0); };
  QuantumDAG dag(n, 0);
  for (int i = 0; i < n_gates; ++i) {
    const std::uint64_t a = rng.below(n);
    std::uint64_t b = rng.below(n - 1);
    if (b >= a) ++b;
    switch (rng.below(6)) {
      case 0:
        dag.add_op(one[rng.below(5)], {a});
        break;
      case 1:
        dag.add_op(OpType(OpKind::U, {angle(), angle(), angle()}), {a});
        break;
      case 2:
        dag.add_op(OpKind::Barrier, {b, a});
        break;
      default: {
        const OpKind k = two[rng.below(10)];
        const bool angled = k == OpKind::Rzz || k == OpKind::Rxx || k == OpKind::CRx || k == OpKind::CP;
        dag.add_op(angled ? OpType(k, {angle()}) : OpType(k), {a, b});
      }
    }
  }
  return dag;
}

// A connected map: a random spanning tree plus a few extra links.
CouplingMap random_connected_map(ChaCha12Rng& rng, std::uint64_t d) {
  std::vector<Link> links;
  for (std::uint64_t q = 1; q < d; ++q) links.emplace_back(rng.below(q), q);
  for (std::uint64_t extra = rng.below(d); extra > 0; --extra) {
    const std::uint64_t a = rng.below(d), b = rng.below(d);
    if (a != b) links.emplace_back(a, b);
  }
  return *CouplingMap::from_edges(d, links);
}

// The unitary of `dag` on `d` qubits (qubit q = bit q; the first listed qubit of a gate is
// the high bit of its matrix index), applied gate by gate to the columns.
Dense circuit_unitary(const QuantumDAG& dag, std::uint64_t d) {
  const Eigen::Index dim = Eigen::Index{1} << d;
  Dense u = Dense::Identity(dim, dim);
  std::vector<Eigen::Index> idx;
  for (const DagNode* node : dag.topological_ops()) {
    if (node->op.kind() == OpKind::Barrier) continue;
    const Dense m = node->op.matrix();
    const std::size_t k = node->qubits.size();
    Eigen::Index mask = 0;
    for (const std::uint64_t q : node->qubits) mask |= Eigen::Index{1} << q;
    idx.assign(std::size_t{1} << k, 0);
    for (Eigen::Index base = 0; base < dim; ++base) {
      if (base & mask) continue;
      for (std::size_t j = 0; j < idx.size(); ++j) {
        idx[j] = base;
        for (std::size_t t = 0; t < k; ++t) {
          if ((j >> (k - 1 - t)) & 1) idx[j] |= Eigen::Index{1} << node->qubits[t];
        }
      }
      Dense rows(idx.size(), dim);
      for (std::size_t j = 0; j < idx.size(); ++j) rows.row(static_cast<Eigen::Index>(j)) = u.row(idx[j]);
      const Dense mixed = m * rows;
      for (std::size_t j = 0; j < idx.size(); ++j) u.row(idx[j]) = mixed.row(static_cast<Eigen::Index>(j));
    }
  }
  return u;
}

// The basis index y that P_layout sends x to: bit l of x moves to bit layout[l] of y.
std::vector<Eigen::Index> layout_permutation(const Layout& layout) {
  const std::uint64_t d = layout.size();
  std::vector<Eigen::Index> image(std::size_t{1} << d);
  for (std::uint64_t x = 0; x < image.size(); ++x) {
    std::uint64_t y = 0;
    for (std::uint64_t l = 0; l < d; ++l) y |= ((x >> l) & 1) << layout.logical_to_physical[l];
    image[x] = static_cast<Eigen::Index>(y);
  }
  return image;
}

// P_final W P_initial^T: entry (final(x), initial(z)) = W(x, z).
Dense relabel(const Dense& w, const Layout& initial, const Layout& final) {
  const auto pi = layout_permutation(initial), pf = layout_permutation(final);
  Dense out(w.rows(), w.cols());
  for (Eigen::Index x = 0; x < w.rows(); ++x) {
    for (Eigen::Index z = 0; z < w.cols(); ++z) out(pf[x], pi[z]) = w(x, z);
  }
  return out;
}

struct MapCase {
  std::string name;
  CouplingMap map;
};

std::vector<MapCase> maps_for(ChaCha12Rng& rng, std::uint64_t n) {
  std::vector<MapCase> maps = {{"linear", *CouplingMap::linear(n)},
                               {"linear+1", *CouplingMap::linear(n + 1)},
                               {"heavy_hex(7)", *CouplingMap::heavy_hex(7)},
                               {"random", random_connected_map(rng, n + rng.below(8 - n))}};
  if (n <= 6) maps.push_back({"grid(2, 3)", *CouplingMap::grid(2, 3)});
  return maps;
}

TEST(RoutingProperties, GatesOnLinksAndUnitaryUpToLayouts) {
  ChaCha12Rng rng(20261214);
  int checked = 0;
  for (int round = 0; round < 12; ++round) {
    const std::uint64_t n = 3 + rng.below(4);
    const QuantumDAG dag = random_circuit(rng, n, 10 + static_cast<int>(rng.below(30)));
    for (const MapCase& m : maps_for(rng, n)) {
      const std::uint64_t d = m.map.n_qubits();
      const SabreConfig config{.coupling = m.map, .seed = rng.next_u64()};
      const auto r = sabre_route_trials(config, dag, 64000);
      ASSERT_TRUE(r.has_value()) << m.name << ": " << r.error().message();
      ASSERT_EQ(r->dag.n_qubits(), d);
      std::uint64_t swaps_in = dag.count_ops("SWAP");
      for (const DagNode* node : r->dag.topological_ops()) {
        if (node->qubits.size() == 2 && node->op.kind() != OpKind::Barrier) {
          EXPECT_TRUE(m.map.is_connected(node->qubits[0], node->qubits[1]))
              << m.name << " round " << round << ": " << node->op.name() << " on " << node->qubits[0] << ", "
              << node->qubits[1];
        }
      }
      EXPECT_EQ(r->dag.count_ops("SWAP"), swaps_in + r->swaps) << m.name;
      const Dense expected = relabel(circuit_unitary(dag, d), r->initial_layout, r->final_layout);
      EXPECT_LT((circuit_unitary(r->dag, d) - expected).cwiseAbs().maxCoeff(), 1e-9)
          << m.name << " round " << round << " swaps " << r->swaps;
      ++checked;
    }
  }
  EXPECT_GE(checked, 60);
}

// 200 random CNOTs on linear(16) where the plain pass keeps undoing its own SWAPs until its
// limit: the release valve walks one pair together and the pass goes on.
TEST(RoutingProperties, ReleaseValveEndsACyclingPass) {
  const auto map = *CouplingMap::linear(16);
  ChaCha12Rng rng(0);
  QuantumDAG dag(16, 0);
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t a = rng.below(16);
    std::uint64_t b = rng.below(15);
    if (b >= a) ++b;
    dag.add_op(OpKind::CNOT, {a, b});
  }
  const RouterGateList gates = build_router_gate_list(dag);
  const auto without = sabre_pass(SabreConfig{.coupling = map, .stall_limit = UINT64_MAX}, gates, Layout::identity(16),
                                  16, 0, UINT64_MAX);
  ASSERT_FALSE(without.has_value());
  EXPECT_EQ(without.error().kind, RouterError::Kind::NoValidSwap);

  const auto with = sabre_pass(SabreConfig{.coupling = map}, gates, Layout::identity(16), 16, 0, UINT64_MAX);
  ASSERT_TRUE(with.has_value()) << with.error().message();
  EXPECT_LT(with->swaps, 4u * 16 * 200 + 1000);
  std::uint64_t cnots = 0;
  for (const DagNode* node : with->dag->topological_ops()) {
    if (node->op.kind() != OpKind::CNOT) continue;
    ++cnots;
    EXPECT_EQ(map.distance(node->qubits[0], node->qubits[1]), 1u);
  }
  EXPECT_EQ(cnots, 200u);
  EXPECT_TRUE(Router::route(map, dag).has_value());
}

}  // namespace
}  // namespace kq::router
