#include "kq/router/sabre_pass.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace kq::router {
namespace {

constexpr std::size_t kExtendedSetSize = 20;
constexpr std::uint64_t kExtendedDepth = 2;
constexpr std::uint64_t kNoPair = UINT64_MAX;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

struct PhysPair {
  std::uint64_t a;
  std::uint64_t b;
};

class Pass {
 public:
  Pass(const SabreConfig& config, const RouterGateList& gates, const Layout& layout, std::uint64_t circuit_qubits,
       std::uint64_t circuit_cbits, std::uint64_t budget, PassMode mode)
      : cfg_(config),
        map_(config.coupling),
        gates_(gates),
        layout_(layout),
        n_logical_(circuit_qubits),
        n_cbits_(circuit_cbits),
        mode_(mode),
        remaining_(gates.size()),
        executed_(gates.size(), 0),
        in_front_(gates.size(), 0),
        mark_(gates.size(), 0),
        decay_(map_.n_qubits(), 1.0),
        pair_of_(map_.n_qubits(), kNoPair) {
    const std::uint64_t ceiling =
        saturating_add(saturating_mul(saturating_mul(4, std::max<std::uint64_t>(circuit_qubits, 1)), gates.size()), 1000);
    limit_ = std::min(budget, ceiling);
    stall_limit_ = config.stall_limit.value_or(saturating_mul(10, std::max<std::uint64_t>(map_.max_distance(), 1)));
    for (std::uint64_t q = 0; q < map_.n_qubits(); ++q) connected_ = connected_ && map_.hops(0, q) != kUnreachable;
    if (mode == PassMode::Emit) out_.emplace(std::max(map_.n_qubits(), circuit_qubits), circuit_cbits);
    for (std::uint64_t g = 0; g < gates.size(); ++g) {
      remaining_[g] = gates[g].predecessors.size();
      if (remaining_[g] == 0) push_front(g);
    }
  }

  std::expected<PassResult, RouterError> run() {
    while (!front_.empty()) {
      if (auto swept = sweep(); !swept) return std::unexpected(std::move(swept.error()));
      if (front_.empty()) break;
      if (swaps_ >= limit_) return stuck();
      collect_front_pairs();
      // No pair to bring together: a SWAP cannot help.
      if (front_pairs_.empty()) return stuck();
      if (const auto walk = walk_step()) {
        insert_swap(walk->a, walk->b);
        continue;
      }
      collect_candidates();
      if (candidates_.empty()) return stuck();
      collect_extended_set();
      const PhysPair best = choose();
      insert_swap(best.a, best.b);
    }
    return PassResult{std::move(out_), std::move(layout_), swaps_};
  }

 private:
  std::uint64_t image(std::uint64_t logical) const { return layout_.logical_to_physical[logical]; }

  void push_front(std::uint64_t g) {
    front_.push_back(g);
    in_front_[g] = 1;
  }

  std::unexpected<RouterError> stuck() const {
    return std::unexpected(RouterError::no_valid_swap(gates_[front_.front()].qubits()));
  }

  bool images_all_linked(const std::vector<std::uint64_t>& qubits) const {
    for (std::size_t i = 0; i < qubits.size(); ++i) {
      for (std::size_t j = i + 1; j < qubits.size(); ++j) {
        if (map_.hops(image(qubits[i]), image(qubits[j])) != 1) return false;
      }
    }
    return true;
  }

  enum class Readiness { Run, RunTwoQubit, Blocked };

  // Whether the front gate g can run on the current layout. Gates that entangle three or
  // more qubits (and Custom operations over several) cannot be split by the router, so in
  // Emit mode they run only where their images are pairwise linked.
  std::expected<Readiness, RouterError> readiness(const RouterGate& g) const {
    const auto& qs = g.qubits();
    if (qs.empty()) return Readiness::Run;
    const bool unsplittable = g.arity > 2 || (g.node->op.kind() == OpKind::Custom && qs.size() >= 2);
    if (unsplittable) {
      if (mode_ == PassMode::Emit && !images_all_linked(qs)) {
        return std::unexpected(RouterError::gate_not_routable(g.node->op.name(), qs));
      }
      return Readiness::Run;
    }
    if (g.arity < 2) return Readiness::Run;
    if (qs.size() < 2) return Readiness::Blocked;
    return map_.hops(image(qs[0]), image(qs[1])) == 1 ? Readiness::RunTwoQubit : Readiness::Blocked;
  }

  // Executes every runnable front gate, again and again until a sweep runs nothing.
  std::expected<void, RouterError> sweep() {
    bool ran = true;
    while (ran) {
      ran = false;
      std::size_t k = 0;
      while (k < front_.size()) {
        const std::uint64_t g = front_[k];
        const auto ready = readiness(gates_[g]);
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (*ready == Readiness::Blocked) {
          ++k;
          continue;
        }
        if (*ready == Readiness::RunTwoQubit) {
          run_counter_ = 0;
          stall_ = 0;
        }
        if (out_) emit(gates_[g]);
        executed_[g] = 1;
        in_front_[g] = 0;
        // The last entry moves into slot k and is examined next.
        front_[k] = front_.back();
        front_.pop_back();
        for (const std::uint64_t s : gates_[g].successors) {
          if (executed_[s]) continue;
          const std::uint64_t before = remaining_[s];
          if (before > 0) remaining_[s] = before - 1;
          if (before <= 1 && !in_front_[s]) push_front(s);
        }
        ran = true;
      }
    }
    return {};
  }

  void emit(const RouterGate& g) {
    const DagNode& node = *g.node;
    QuantumDAG& out = *out_;
    const OpKind kind = node.op.kind();
    if (kind == OpKind::MeasureAll) {
      for (std::uint64_t l = 0; l < n_logical_; ++l) measure(image(l), l, node.condition);
      return;
    }
    if (kind == OpKind::Measure && node.qubits.size() == 1) {
      // A measurement without a bit writes the bit of its qubit's number: keep that the
      // logical qubit's bit, not the physical one's.
      const std::uint64_t l = node.qubits[0];
      if (!node.clbits.empty()) return measure(image(l), node.clbits[0], node.condition);
      if (l < n_cbits_) return measure(image(l), l, node.condition);
    }
    images_.clear();
    for (const std::uint64_t q : node.qubits) images_.push_back(image(q));
    if (node.condition) {
      out.add_gate_cond(node.op, images_, node.condition->cbit, node.condition->value);
    } else {
      out.add_op(node.op, images_);
    }
  }

  void measure(std::uint64_t physical, std::uint64_t cbit, const std::optional<Condition>& condition) {
    if (condition) {
      out_->add_measure_cond(physical, cbit, *condition);
    } else {
      out_->add_measure(physical, cbit);
    }
  }

  void collect_front_pairs() {
    front_pairs_.clear();
    front_pair_gate_.clear();
    for (const std::uint64_t g : front_) {
      const RouterGate& gate = gates_[g];
      if (gate.arity != 2 || gate.qubits().size() < 2) continue;
      front_pairs_.push_back({image(gate.qubits()[0]), image(gate.qubits()[1])});
      front_pair_gate_.push_back(g);
    }
  }

  // The release valve: after stall_limit_ SWAPs without a two-qubit gate, the pass may be
  // undoing its own moves. Walk the first qubit of the nearest front pair towards the
  // second along a shortest path, one SWAP per step, until that gate runs.
  std::optional<PhysPair> walk_step() {
    if (walk_gate_ && executed_[*walk_gate_]) walk_gate_.reset();
    if (!walk_gate_ && stall_ >= stall_limit_) {
      std::uint64_t best = kUnreachable;
      for (std::size_t k = 0; k < front_pairs_.size(); ++k) {
        const std::uint64_t d = map_.hops(front_pairs_[k].a, front_pairs_[k].b);
        if (d < best) best = d, walk_gate_ = front_pair_gate_[k];
      }
    }
    if (!walk_gate_) return std::nullopt;
    const auto& qs = gates_[*walk_gate_].qubits();
    const std::uint64_t from = image(qs[0]);
    const std::uint64_t to = image(qs[1]);
    const std::uint64_t d = map_.hops(from, to);
    for (const std::uint64_t r : map_.neighbours(from)) {
      if (map_.hops(r, to) + 1 == d) return PhysPair{std::min(from, r), std::max(from, r)};
    }
    walk_gate_.reset();  // unreachable: cannot happen for a blocked pair at finite distance
    return std::nullopt;
  }

  void collect_extended_set() {
    ++stamp_;
    for (const std::uint64_t g : front_) mark_[g] = stamp_;
    queue_.clear();
    extended_pairs_.clear();
    const auto visit = [&](std::uint64_t s, std::uint64_t depth) {
      if (executed_[s] || mark_[s] == stamp_) return;
      mark_[s] = stamp_;
      queue_.emplace_back(s, depth);
    };
    for (const std::uint64_t g : front_) {
      for (const std::uint64_t s : gates_[g].successors) visit(s, 1);
    }
    for (std::size_t head = 0; head < queue_.size() && extended_pairs_.size() < kExtendedSetSize; ++head) {
      const auto [s, depth] = queue_[head];
      const RouterGate& gate = gates_[s];
      if (gate.arity == 2 && gate.qubits().size() >= 2) {
        extended_pairs_.push_back({image(gate.qubits()[0]), image(gate.qubits()[1])});
      }
      if (depth < kExtendedDepth) {
        for (const std::uint64_t t : gate.successors) visit(t, depth + 1);
      }
    }
  }

  void collect_candidates() {
    candidates_.clear();
    for (const PhysPair& p : front_pairs_) {
      for (const std::uint64_t end : {p.a, p.b}) {
        for (const std::uint64_t r : map_.neighbours(end)) candidates_.push_back({std::min(end, r), std::max(end, r)});
      }
    }
    const auto less = [](const PhysPair& x, const PhysPair& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; };
    const auto same = [](const PhysPair& x, const PhysPair& y) { return x.a == y.a && x.b == y.b; };
    std::sort(candidates_.begin(), candidates_.end(), less);
    candidates_.erase(std::unique(candidates_.begin(), candidates_.end(), same), candidates_.end());
  }

  // Front term of one pair after the candidate swap (a, b).
  double front_term(const PhysPair& p, std::uint64_t a, std::uint64_t b) const {
    const auto img = [&](std::uint64_t x) { return x == a ? b : x == b ? a : x; };
    const std::uint64_t ip = img(p.a), iq = img(p.b);
    return std::max(decay_[ip], decay_[iq]) * static_cast<double>(map_.hops(ip, iq));
  }

  // Scores every candidate and returns the first with the lowest score. The front term is
  // summed in front order exactly as written: a swap changes at most the two front pairs
  // holding its qubits, so the other terms and the running sum before the first changed
  // pair are shared by all candidates. The extended term sums whole hop counts, exact in
  // any order while every pair is reachable.
  PhysPair choose() {
    const std::size_t k_pairs = front_pairs_.size();
    terms_.resize(k_pairs);
    prefix_.resize(k_pairs + 1);
    prefix_[0] = 0.0;
    for (std::size_t k = 0; k < k_pairs; ++k) {
      const PhysPair& p = front_pairs_[k];
      terms_[k] = std::max(decay_[p.a], decay_[p.b]) * static_cast<double>(map_.hops(p.a, p.b));
      prefix_[k + 1] = prefix_[k] + terms_[k];
      pair_of_[p.a] = k;
      pair_of_[p.b] = k;
    }
    double best_score = std::numeric_limits<double>::infinity();
    PhysPair best = candidates_.front();
    for (const PhysPair& c : candidates_) {
      std::size_t ka = pair_of_[c.a], kb = pair_of_[c.b];
      if (ka > kb) std::swap(ka, kb);  // kNoPair sorts last
      // Front term: the shared prefix, then the changed terms in their places.
      double f = prefix_[ka];
      const double ta = front_term(front_pairs_[ka], c.a, c.b);
      f += ta;
      if (kb != kNoPair && kb != ka) {
        for (std::size_t k = ka + 1; k < kb; ++k) f += terms_[k];
        f += front_term(front_pairs_[kb], c.a, c.b);
        for (std::size_t k = kb + 1; k < k_pairs; ++k) f += terms_[k];
      } else {
        for (std::size_t k = ka + 1; k < k_pairs; ++k) f += terms_[k];
      }
      const double score = f + cfg_.extended_set_weight * extended_term(c.a, c.b);
      if (score < best_score) best_score = score, best = c;
    }
    for (const PhysPair& p : front_pairs_) pair_of_[p.a] = pair_of_[p.b] = kNoPair;
    return best;
  }

  double extended_term(std::uint64_t a, std::uint64_t b) const {
    const auto img = [&](std::uint64_t x) { return x == a ? b : x == b ? a : x; };
    if (connected_) {
      std::uint64_t e = 0;
      for (const PhysPair& p : extended_pairs_) e += map_.hops(img(p.a), img(p.b));
      return static_cast<double>(e);
    }
    double e = 0.0;
    for (const PhysPair& p : extended_pairs_) e += static_cast<double>(map_.hops(img(p.a), img(p.b)));
    return e;
  }

  void insert_swap(std::uint64_t a, std::uint64_t b) {
    if (out_) out_->add_op(OpKind::SWAP, {a, b});
    layout_.swap_physical(a, b);
    decay_[a] += cfg_.decay_increment;
    decay_[b] += cfg_.decay_increment;
    if (++run_counter_ == cfg_.decay_reset_interval) {
      std::fill(decay_.begin(), decay_.end(), 1.0);
      run_counter_ = 0;
    }
    ++swaps_;
    ++stall_;
  }

  const SabreConfig& cfg_;
  const CouplingMap& map_;
  const RouterGateList& gates_;
  Layout layout_;
  std::uint64_t n_logical_;
  std::uint64_t n_cbits_;
  PassMode mode_;
  std::optional<QuantumDAG> out_;

  std::vector<std::uint64_t> remaining_;  // predecessors not yet executed
  std::vector<std::uint8_t> executed_;
  std::vector<std::uint8_t> in_front_;
  std::vector<std::uint64_t> front_;
  std::vector<std::uint32_t> mark_;  // == stamp_: visited by the current extended-set search
  std::uint32_t stamp_ = 0;
  std::vector<double> decay_;
  std::uint64_t run_counter_ = 0;  // SWAPs since the last two-qubit gate or decay reset
  std::uint64_t stall_ = 0;        // SWAPs since the last two-qubit gate
  std::uint64_t swaps_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t stall_limit_ = 0;
  bool connected_ = true;
  std::optional<std::uint64_t> walk_gate_;

  // Buffers reused by every SWAP choice.
  std::vector<PhysPair> front_pairs_;
  std::vector<std::uint64_t> front_pair_gate_;
  std::vector<PhysPair> extended_pairs_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> queue_;
  std::vector<PhysPair> candidates_;
  std::vector<double> terms_;
  std::vector<double> prefix_;
  std::vector<std::uint64_t> pair_of_;  // physical qubit -> its front pair, kNoPair otherwise
  std::vector<std::uint64_t> images_;
};

}  // namespace

std::expected<PassResult, RouterError> sabre_pass(const SabreConfig& config, const RouterGateList& gates,
                                                  const Layout& layout, std::uint64_t circuit_qubits,
                                                  std::uint64_t circuit_cbits, std::uint64_t budget, PassMode mode) {
  return Pass(config, gates, layout, circuit_qubits, circuit_cbits, budget, mode).run();
}

}  // namespace kq::router
