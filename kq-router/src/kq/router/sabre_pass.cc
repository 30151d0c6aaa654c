#include "kq/router/sabre_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "kq/ir/base/interrupt.h"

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

// How the loop treats a gate: Free runs at once, Pair when its two images are linked,
// Stuck never (an arity-2 operation listing fewer than two qubits), Whole when all its
// images are pairwise linked (not checked by the reversed pass, which only counts).
enum class Role : std::uint8_t { Free, Pair, Stuck, Whole };

struct Slot {
  std::uint64_t q0 = 0;
  std::uint64_t q1 = 0;
  Role role = Role::Free;
};

struct PhysPair {
  std::uint64_t a;
  std::uint64_t b;
};

// The front pairs a candidate SWAP changes (first_pair < second_pair, kNoPair when only
// one changes) and their terms after it.
struct Scored {
  std::size_t first_pair = kNoPair;
  std::size_t second_pair = kNoPair;
  double first_term = 0.0;
  double second_term = 0.0;
};

class Pass {
 public:
  Pass(const SabreConfig& config, const RouterGateList& gates, const Layout& layout, std::uint64_t circuit_qubits,
       std::uint64_t circuit_cbits, std::uint64_t budget, PassMode mode)
      : cfg_(config),
        map_(config.coupling),
        gates_(gates),
        layout_(layout),
        initial_(layout),
        n_logical_(circuit_qubits),
        n_cbits_(circuit_cbits),
        mode_(mode),
        remaining_(gates.size()),
        executed_(gates.size(), 0),
        in_front_(gates.size(), 0),
        mark_(gates.size(), 0),
        decay_(map_.n_qubits(), 1.0),
        pair_of_(map_.n_qubits(), kNoPair),
        endpoint_(map_.n_qubits(), 0),
        ext_first_(map_.n_qubits(), kNoPair),
        ext_count_(map_.n_qubits(), 0) {
    const std::uint64_t ceiling =
        saturating_add(saturating_mul(saturating_mul(4, std::max<std::uint64_t>(circuit_qubits, 1)), gates.size()), 1000);
    limit_ = std::min(budget, ceiling);
    stall_limit_ = config.stall_limit.value_or(saturating_mul(10, std::max<std::uint64_t>(map_.max_distance(), 1)));
    for (std::uint64_t q = 0; q < map_.n_qubits(); ++q) {
      exact_extended_ = exact_extended_ && map_.hops(0, q) != kUnreachable;
    }
    compact();
    for (const auto& [a, b] : map_.edges()) links_.push_back({a, b});
    filtered_.resize(links_.size());
    for (std::uint64_t g = 0; g < gates.size(); ++g) {
      remaining_[g] = gates[g].predecessors.size();
      if (remaining_[g] == 0) push_front(g);
    }
  }

  std::expected<PassResult, RouterError> run() {
    while (!front_.empty()) {
      if (poll_.stop()) return std::unexpected(RouterError::interrupted());
      if (swap_may_unblock()) {
        if (auto swept = sweep(); !swept) return std::unexpected(std::move(swept.error()));
        if (front_.empty()) break;
      }
      if (swaps_ >= limit_) return stuck();
      collect_front_pairs();
      // No pair to bring together: a SWAP cannot help.
      if (front_pairs_.empty()) return stuck();
      if (const auto walk = walk_step()) {
        insert_swap(walk->a, walk->b);
        last_swap_ = *walk;
        continue;
      }
      collect_candidates();
      if (candidates_.empty()) return stuck();
      collect_extended_set();
      const PhysPair best = choose();
      insert_swap(best.a, best.b);
      last_swap_ = best;
    }
    PassResult result{std::nullopt, {}, std::move(layout_), swaps_};
    if (mode_ == PassMode::Emit) {
      result.dag = build_routed_circuit(gates_, steps_, initial_, n_logical_, n_cbits_, map_.n_qubits());
    }
    if (mode_ != PassMode::CountOnly) result.steps = std::move(steps_);
    return result;
  }

 private:
  std::uint64_t image(std::uint64_t logical) const { return layout_.logical_to_physical[logical]; }

  std::span<const std::uint64_t> successors(std::uint64_t g) const {
    return {succ_.data() + succ_begin_[g], succ_.data() + succ_begin_[g + 1]};
  }

  // The gate list in the compact form the loop reads: each gate's role and first two
  // qubits, and all successor lists in one array.
  void compact() {
    slots_.resize(gates_.size());
    succ_begin_.assign(gates_.size() + 1, 0);
    for (std::uint64_t g = 0; g < gates_.size(); ++g) {
      const RouterGate& gate = gates_[g];
      const auto& qs = gate.qubits();
      Slot& slot = slots_[g];
      const bool unsplittable = gate.arity > 2 || (gate.node->op.kind() == OpKind::Custom && qs.size() >= 2);
      if (qs.empty()) {
        slot.role = Role::Free;
      } else if (unsplittable) {
        slot.role = Role::Whole;
      } else if (gate.arity < 2) {
        slot.role = Role::Free;
      } else {
        slot.role = qs.size() < 2 ? Role::Stuck : Role::Pair;
      }
      if (slot.role == Role::Pair) slot.q0 = qs[0], slot.q1 = qs[1];
      succ_begin_[g + 1] = succ_begin_[g] + gate.successors.size();
    }
    succ_.reserve(succ_begin_.back());
    for (const RouterGate& gate : gates_) succ_.insert(succ_.end(), gate.successors.begin(), gate.successors.end());
  }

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

  // Whether front gate g can run on the current layout. Gates that entangle three or more
  // qubits (and Custom operations over several) cannot be split by the router, so in Emit
  // mode they run only where their images are pairwise linked.
  std::expected<Readiness, RouterError> readiness(std::uint64_t g) const {
    const Slot& slot = slots_[g];
    switch (slot.role) {
      case Role::Free:
        return Readiness::Run;
      case Role::Pair:
        return map_.hops(image(slot.q0), image(slot.q1)) == 1 ? Readiness::RunTwoQubit : Readiness::Blocked;
      case Role::Stuck:
        return Readiness::Blocked;
      case Role::Whole:
        break;
    }
    const DagNode& node = *gates_[g].node;
    if (mode_ != PassMode::CountOnly && !images_all_linked(node.qubits)) {
      return std::unexpected(RouterError::gate_not_routable(node.op.name(), node.qubits));
    }
    return Readiness::Run;
  }

  // Executes every runnable front gate, again and again until a sweep runs nothing.
  std::expected<void, RouterError> sweep() {
    bool ran = true;
    while (ran) {
      ran = false;
      std::size_t k = 0;
      while (k < front_.size()) {
        const std::uint64_t g = front_[k];
        const auto ready = readiness(g);
        if (!ready) return std::unexpected(std::move(ready.error()));
        if (*ready == Readiness::Blocked) {
          ++k;
          continue;
        }
        if (*ready == Readiness::RunTwoQubit) {
          run_counter_ = 0;
          stall_ = 0;
        }
        if (mode_ != PassMode::CountOnly) steps_.push_back({g, RouteStep::kGateStep});
        executed_[g] = 1;
        in_front_[g] = 0;
        // The last entry moves into slot k and is examined next.
        front_[k] = front_.back();
        front_.pop_back();
        for (const std::uint64_t s : successors(g)) {
          if (executed_[s]) continue;
          const std::uint64_t before = remaining_[s];
          if (before > 0) remaining_[s] = before - 1;
          if (before <= 1 && !in_front_[s]) push_front(s);
        }
        ran = true;
        extended_fresh_ = false;
      }
    }
    return {};
  }

  void collect_front_pairs() {
    for (const PhysPair& p : front_pairs_) pair_of_[p.a] = pair_of_[p.b] = kNoPair;
    front_pairs_.clear();
    front_pair_gate_.clear();
    for (const std::uint64_t g : front_) {
      const Slot& slot = slots_[g];
      if (slot.role != Role::Pair) continue;
      const PhysPair p{image(slot.q0), image(slot.q1)};
      pair_of_[p.a] = pair_of_[p.b] = front_pairs_.size();
      front_pairs_.push_back(p);
      front_pair_gate_.push_back(g);
    }
  }

  // After a sweep the front holds only blocked gates, and a SWAP on (a, b) moves only the
  // qubits of the front pairs at a and b: when neither pair became linked, a sweep would
  // run nothing, so it is skipped. (The front pairs are those before the SWAP.)
  bool swap_may_unblock() const {
    if (!last_swap_) return true;
    for (const std::uint64_t q : {last_swap_->a, last_swap_->b}) {
      const std::uint64_t k = pair_of_[q];
      if (k == kNoPair) continue;
      const Slot& slot = slots_[front_pair_gate_[k]];
      if (map_.hops(image(slot.q0), image(slot.q1)) == 1) return true;
    }
    return false;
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
    const std::uint64_t from = image(slots_[*walk_gate_].q0);
    const std::uint64_t to = image(slots_[*walk_gate_].q1);
    const std::uint64_t d = map_.hops(from, to);
    for (const std::uint64_t r : map_.neighbours(from)) {
      if (map_.hops(r, to) + 1 == d) return PhysPair{std::min(from, r), std::max(from, r)};
    }
    walk_gate_.reset();  // unreachable: cannot happen for a blocked pair at finite distance
    return std::nullopt;
  }

  // The extended set depends on the front and on which gates ran, not on the layout: while
  // no gate runs, only its pairs' images change.
  void collect_extended_set() {
    if (extended_fresh_) {
      extended_pairs_.clear();
      for (const std::uint64_t g : extended_gates_) extended_pairs_.push_back({image(slots_[g].q0), image(slots_[g].q1)});
      return;
    }
    extended_fresh_ = true;
    extended_gates_.clear();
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
      for (const std::uint64_t s : successors(g)) visit(s, 1);
    }
    for (std::size_t head = 0; head < queue_.size() && extended_pairs_.size() < kExtendedSetSize; ++head) {
      const auto [s, depth] = queue_[head];
      const Slot& slot = slots_[s];
      if (slot.role == Role::Pair) {
        extended_pairs_.push_back({image(slot.q0), image(slot.q1)});
        extended_gates_.push_back(s);
      }
      if (depth < kExtendedDepth) {
        for (const std::uint64_t t : successors(s)) visit(t, depth + 1);
      }
    }
  }

  // Every link with an endpoint among the front pairs' qubits, as (smaller, larger), sorted
  // and distinct. Unless the map is much larger than the front's neighbourhood, one pass
  // over the sorted links gives that order directly.
  void collect_candidates() {
    std::uint64_t raw = 0;
    for (const PhysPair& p : front_pairs_) {
      endpoint_[p.a] = endpoint_[p.b] = 1;
      raw += map_.neighbours(p.a).size() + map_.neighbours(p.b).size();
    }
    if (map_.n_edges() <= 8 * raw) {
      // The map's links are sorted already: keep those that touch a front pair.
      std::size_t kept = 0;
      for (const PhysPair& link : links_) {
        filtered_[kept] = link;
        kept += endpoint_[link.a] | endpoint_[link.b];
      }
      candidates_ = {filtered_.data(), kept};
    } else {
      keys_.clear();
      const std::uint64_t n = map_.n_qubits();
      for (const PhysPair& p : front_pairs_) {
        for (const std::uint64_t end : {p.a, p.b}) {
          for (const std::uint64_t r : map_.neighbours(end)) keys_.push_back(std::min(end, r) * n + std::max(end, r));
        }
      }
      std::sort(keys_.begin(), keys_.end());
      keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
      sorted_.clear();
      for (const std::uint64_t key : keys_) sorted_.push_back({key / n, key % n});
      candidates_ = sorted_;
    }
    for (const PhysPair& p : front_pairs_) endpoint_[p.a] = endpoint_[p.b] = 0;
  }

  // Front term of one pair after the candidate swap (a, b).
  double front_term(const PhysPair& p, std::uint64_t a, std::uint64_t b) const {
    const auto img = [&](std::uint64_t x) { return x == a ? b : x == b ? a : x; };
    const std::uint64_t ip = img(p.a), iq = img(p.b);
    return std::max(decay_[ip], decay_[iq]) * static_cast<double>(map_.hops(ip, iq));
  }

  // The front term of candidate c, summed in front order exactly as written. A swap changes
  // at most the two front pairs holding its qubits, so the other terms, and the running
  // sum before the first changed pair, are the same for every candidate.
  double exact_front(const Scored& c) const {
    const std::size_t k_pairs = front_pairs_.size();
    const std::size_t ka = c.first_pair, kb = c.second_pair;
    double f = prefix_[ka] + c.first_term;
    if (kb != kNoPair) {
      for (std::size_t k = ka + 1; k < kb; ++k) f += terms_[k];
      f += c.second_term;
      for (std::size_t k = kb + 1; k < k_pairs; ++k) f += terms_[k];
    } else {
      for (std::size_t k = ka + 1; k < k_pairs; ++k) f += terms_[k];
    }
    return f;
  }

  // Scores every candidate and returns the first with the lowest score
  // F + extended_set_weight * E, F and E summed pair by pair as the definition reads.
  //
  // E is a sum of whole hop counts, exact in any order while every pair is reachable, so a
  // candidate's E is the base sum plus the change at the extended pairs its qubits touch.
  // F's rounding depends on its order, and the order is fixed: each candidate first gets
  // an estimate from the base sum (a few operations) with a bound on how far the exact
  // ordered sum can lie from it; only candidates whose estimate can reach the lowest score
  // seen so far are summed in order. The choice is the same as summing every candidate.
  PhysPair choose() {
    const std::size_t k_pairs = front_pairs_.size();
    terms_.resize(k_pairs);
    prefix_.resize(k_pairs + 1);
    prefix_[0] = 0.0;
    for (std::size_t k = 0; k < k_pairs; ++k) {
      const PhysPair& p = front_pairs_[k];
      terms_[k] = std::max(decay_[p.a], decay_[p.b]) * static_cast<double>(map_.hops(p.a, p.b));
      prefix_[k + 1] = prefix_[k] + terms_[k];
    }
    const double f_base = prefix_[k_pairs];
    std::uint64_t e_base = 0;
    for (std::size_t i = 0; i < extended_pairs_.size(); ++i) {
      const PhysPair& p = extended_pairs_[i];
      e_base += map_.hops(p.a, p.b);
      ++ext_count_[p.a];
      ++ext_count_[p.b];
      ext_links_.push_back({i, ext_first_[p.a]});
      ext_first_[p.a] = ext_links_.size() - 1;
      ext_links_.push_back({i, ext_first_[p.b]});
      ext_first_[p.b] = ext_links_.size() - 1;
    }
    // Relative error of an ordered sum of k_pairs + 1 non-negative terms and the few
    // operations of an estimate, with a factor of two to spare.
    const double rel = static_cast<double>(2 * k_pairs + 16) * 0x1p-52;
    // Bounds the weighted extended sum of every candidate: a SWAP adds at most one per pair.
    const double e_base_weighted =
        cfg_.extended_set_weight * static_cast<double>(e_base + 2 * extended_pairs_.size());
    double reach = std::numeric_limits<double>::infinity();  // no chosen score lies above it
    double best_score = std::numeric_limits<double>::infinity();
    PhysPair best = candidates_.front();
    for (const PhysPair& c : candidates_) {
      Scored sc;
      std::size_t ka = pair_of_[c.a], kb = pair_of_[c.b];
      if (ka > kb) std::swap(ka, kb);  // kNoPair sorts last
      if (kb == ka) kb = kNoPair;
      sc.first_pair = ka;
      sc.second_pair = kb;
      sc.first_term = front_term(front_pairs_[ka], c.a, c.b);
      double magnitude = f_base + terms_[ka] + sc.first_term;
      double f = f_base - terms_[ka] + sc.first_term;
      if (kb != kNoPair) {
        sc.second_term = front_term(front_pairs_[kb], c.a, c.b);
        f += sc.second_term - terms_[kb];
        magnitude += terms_[kb] + sc.second_term;
      }
      if (exact_extended_) {
        // A SWAP moves each extended pair's distance by at most one per pair it touches:
        // a first bound spares the extended sum of most candidates.
        const std::uint64_t touched = ext_count_[c.a] + ext_count_[c.b];
        const double least = cfg_.extended_set_weight * static_cast<double>(e_base - std::min(e_base, touched));
        if (f + least - rel * (magnitude + e_base_weighted) > reach) continue;
      }
      const double extended = extended_sum(c.a, c.b, e_base);
      const double weighted = cfg_.extended_set_weight * extended;
      const double estimate = f + weighted;
      const double error = rel * (magnitude + std::abs(weighted));
      // Above an earlier candidate's exact score whatever the rounding: cannot be chosen.
      if (exact_extended_ && estimate - error > reach) continue;
      reach = std::min(reach, estimate + error);
      const double score = exact_front(sc) + weighted;
      if (score < best_score) best_score = score, best = c;
    }
    for (const PhysPair& p : extended_pairs_) {
      ext_first_[p.a] = ext_first_[p.b] = kNoPair;
      ext_count_[p.a] = ext_count_[p.b] = 0;
    }
    ext_links_.clear();
    return best;
  }

  // E after the swap (a, b). With every pair reachable: the base sum corrected at the
  // extended pairs that touch a or b. Otherwise the plain ordered sum in doubles.
  double extended_sum(std::uint64_t a, std::uint64_t b, std::uint64_t e_base) const {
    const auto img = [&](std::uint64_t x) { return x == a ? b : x == b ? a : x; };
    if (!exact_extended_) {
      double e = 0.0;
      for (const PhysPair& p : extended_pairs_) e += static_cast<double>(map_.hops(img(p.a), img(p.b)));
      return e;
    }
    std::uint64_t e = e_base;
    const auto correct = [&](std::uint64_t q, bool skip_touching_a) {
      for (std::uint64_t l = ext_first_[q]; l != kNoPair; l = ext_links_[l].next) {
        const PhysPair& p = extended_pairs_[ext_links_[l].pair];
        if (skip_touching_a && (p.a == a || p.b == a)) continue;  // counted with a
        e = e - map_.hops(p.a, p.b) + map_.hops(img(p.a), img(p.b));
      }
    };
    correct(a, false);
    correct(b, true);
    return static_cast<double>(e);
  }

  void insert_swap(std::uint64_t a, std::uint64_t b) {
    if (mode_ != PassMode::CountOnly) steps_.push_back({a, b});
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
  const Layout& initial_;
  std::uint64_t n_logical_;
  std::uint64_t n_cbits_;
  PassMode mode_;
  std::vector<RouteStep> steps_;

  std::vector<Slot> slots_;
  std::vector<std::uint64_t> succ_begin_;
  std::vector<std::uint64_t> succ_;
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
  bool exact_extended_ = true;  // every pair of the map reachable
  std::optional<std::uint64_t> walk_gate_;
  std::optional<PhysPair> last_swap_;  // the SWAP just inserted, none before a sweep ran
  bool extended_fresh_ = false;        // no gate ran since the extended set was found
  InterruptPoll poll_{16};             // ticks once per round of the main loop

  // Buffers reused by every SWAP choice.
  std::vector<PhysPair> front_pairs_;
  std::vector<std::uint64_t> front_pair_gate_;
  std::vector<PhysPair> extended_pairs_;
  std::vector<std::uint64_t> extended_gates_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> queue_;
  std::span<const PhysPair> candidates_;  // into filtered_ or sorted_
  std::vector<PhysPair> filtered_;        // as long as links_
  std::vector<PhysPair> sorted_;
  std::vector<PhysPair> links_;  // every link (a < b), sorted
  std::vector<double> terms_;
  std::vector<double> prefix_;
  std::vector<std::uint64_t> pair_of_;  // physical qubit -> its front pair, kNoPair otherwise
  std::vector<std::uint8_t> endpoint_;  // physical qubit is in a front pair
  std::vector<std::uint64_t> keys_;
  struct ExtLink {
    std::uint64_t pair;
    std::uint64_t next;
  };
  std::vector<std::uint64_t> ext_first_;  // physical qubit -> first of its extended pairs
  std::vector<ExtLink> ext_links_;
  std::vector<std::uint64_t> ext_count_;  // physical qubit -> how many extended pairs touch it
  std::vector<std::uint64_t> images_;
};

}  // namespace

std::expected<PassResult, RouterError> sabre_pass(const SabreConfig& config, const RouterGateList& gates,
                                                  const Layout& layout, std::uint64_t circuit_qubits,
                                                  std::uint64_t circuit_cbits, std::uint64_t budget, PassMode mode) {
  return Pass(config, gates, layout, circuit_qubits, circuit_cbits, budget, mode).run();
}

}  // namespace kq::router
